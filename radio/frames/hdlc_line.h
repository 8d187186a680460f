// The HDLC line as a frame modem sees it, in both directions, at 1200
// bit/s on PC time: flags 0x7E, a 0 inserted after five 1 bits, NRZI (a 0
// bit is a change of level), bytes least significant bit first, the FCS
// CRC-16/X-25 sent low byte first.
//
// Out of the program: every write of the transmit lines goes to
// `deframer_line`; frames that close with a good FCS collect in `done`.
//
//   HdlcDeframer ear;
//   deframer_line(ear, t, txd, ptt);   // at every write of the data port
//   if (!ptt) for (Frame& f : ear.done) ...;  // FCS included
//
// Into the program: `burst_make` turns frames into the edge offsets of one
// burst of this modem's own making; `burst_level` and `burst_carrier`
// answer for the receive lines once the burst is anchored at a PC moment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/port_device.h"

namespace radio {

using Frame = std::vector<std::uint8_t>;

// Bytes between two flags, FCS included, that the program's receiver takes.
inline constexpr std::size_t kHdlcMaxFrame = 400;
// A frame needs at least an address field pair, a control byte and the FCS.
inline constexpr std::size_t kHdlcMinFrame = 17;

// CRC-16/X-25 over n bytes (the value sent, low byte first).
std::uint16_t hdlc_fcs(const std::uint8_t* data, std::size_t n);
// The frame's last two bytes are the FCS of the rest.
bool hdlc_fcs_ok(const Frame& with_fcs);
// The frame with its FCS appended.
Frame hdlc_with_fcs(const Frame& bytes);

// PC moment of bit i of a burst that starts at 0: exactly 1200 bit/s.
pc::Clocks hdlc_bit_moment(std::uint64_t i);

struct HdlcDeframer {
  bool keyed = false;
  bool txd = false;        // level of the transmit line as last written
  bool have_edge = false;  // a transition seen since key-up
  pc::Clocks last_edge = 0;
  int ones = 0;  // 1 bits since the last 0
  bool in_frame = false;
  std::uint8_t acc = 0;
  int nbits = 0;
  Frame current;
  int flags = 0;            // flags since key-up
  int lead_flags = -1;      // flags before the burst's first frame byte; -1 none yet
  std::vector<Frame> done;  // good frames of this burst, FCS included
  std::uint32_t bad_fcs = 0;
  std::uint32_t bad_shape = 0;  // not whole bytes, too short or too long
};

void deframer_reset(HdlcDeframer& d);
// Every write of the data port: the transmit-data level and PTT as written.
// Key-up starts a new burst (and empties `done`).
void deframer_line(HdlcDeframer& d, pc::Clocks t, bool txd, bool ptt);

struct HdlcBurst {
  std::vector<pc::Clocks> edges;  // offsets from the anchor, ascending
  pc::Clocks length = 0;          // offset at which carrier drops
};

// Flags that open a burst (enough for a receiver that starts listening a
// little late), between frames and after the last.
inline constexpr int kBurstLeadFlags = 4;
inline constexpr int kBurstTailFlags = 2;

// A burst of the frames (each without FCS; a fresh one is appended).
HdlcBurst burst_make(const std::vector<Frame>& frames);
// Number of edges at offsets <= dt (the receive level flips at each).
std::size_t burst_edges_until(const HdlcBurst& b, pc::Clocks dt, std::size_t hint);

}  // namespace radio
