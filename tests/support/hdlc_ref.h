// The tests' own HDLC line coder, written from the HDLC framing rules and
// independent of the program's modem: frames to line bits (flags 0x7E, a
// stuffed 0 after five 1 bits, bytes least significant bit first, the FCS
// CRC-16/X-25 low byte first), line bits to NRZI edge moments at 1200 bit/s
// (a 0 bit is a change of level, a 1 bit none), and back: edge moments
// recorded by the test air to line bits to frames.
//
// Moments are PC time in 8253 input clocks (pc::Clocks).
//
//   // frames into the receiver, carrier on 5 ms before and after
//   auto edges = hdlc_ref::encode_burst({frame_a, frame_b}, 20000);
//   air.play_burst(edges, 6000, 6000);
//   // what the transmitter sent, back into frames
//   auto got = hdlc_ref::decode_edges(air.burst_txd_edges());
//   got.good_frames()  // frames with a good FCS, FCS bytes included
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "pc/port_device.h"

namespace hdlc_ref {

using Bytes = std::vector<std::uint8_t>;
using Bits = std::vector<bool>;  // line bits in order of sending, before NRZI
using Edges = std::vector<pc::Clocks>;

// One bit at exactly 1200 bit/s, and the program's grid of 1988 counter
// units (994 input clocks) per bit.
inline constexpr double kBitClocks = 1193182.0 / 1200.0;
inline constexpr double kGridBitClocks = 994.0;

// ---- Frame check sequence ---------------------------------------------------
// CRC-16/X-25, bit by bit: reflected polynomial 0x8408, preset 0xFFFF,
// result inverted. "123456789" gives 0x906E.
std::uint16_t fcs(const std::uint8_t* data, std::size_t n);
inline std::uint16_t fcs(const Bytes& b) { return fcs(b.data(), b.size()); }
// The bytes followed by their FCS, low byte first.
Bytes with_fcs(Bytes bytes);
// True when the last two bytes are the FCS of the others (n >= 2).
bool fcs_ok(const Bytes& frame);

// ---- Frames to line bits ----------------------------------------------------
void put_flags(Bits& bits, int n);
// The bytes of one frame (FCS included if wanted), stuffed, LSB first.
void put_frame(Bits& bits, const Bytes& bytes);
// n 1 bits: the line held still (seven or more are an abort).
void put_ones(Bits& bits, int n);
// `lead` flags, each frame followed by `between` flags, the last by `tail`
// flags (the tail replaces the last `between`).
struct BurstShape {
  int lead = 4;
  int between = 1;
  int tail = 2;
};
Bits burst_bits(const std::vector<Bytes>& frames, const BurstShape& shape = {});

// ---- Line bits to edges and back ---------------------------------------------
// The moment of every 0 bit: bit i at start + i * bit_clocks (rounded).
Edges nrzi_edges(const Bits& bits, pc::Clocks start, double bit_clocks = kBitClocks);
// Frames straight to edges, starting at `start`.
Edges encode_burst(const std::vector<Bytes>& frames, pc::Clocks start, const BurstShape& shape = {},
                   double bit_clocks = kBitClocks);
// Every edge moved on its own by a uniform amount in [-j, +j] bits
// (j = 0.2: 20 % of a bit). Order is kept as long as j < 0.5.
Edges jitter(const Edges& edges, double j, std::mt19937& rng, double bit_clocks = kBitClocks);

// Intervals between consecutive edges in whole bit times, rounded to the
// nearest. An interval longer than 16 bits is given as 16.
std::vector<int> interval_bits(const Edges& edges, double bit_clocks = kGridBitClocks);
// The line bits the edges stand for: the first edge a 0 bit, then for
// each interval of k bits k - 1 ones and a 0 (an interval under half a bit
// gives no bit).
Bits nrzi_bits(const Edges& edges, double bit_clocks = kGridBitClocks);
// The largest distance (in clocks) of any edge from the grid started at the
// first edge: edge i should lie at first + (bits up to i) * bit_clocks.
double max_grid_error(const Edges& edges, double bit_clocks = kGridBitClocks);

// ---- Line bits to frames --------------------------------------------------------
struct Deframed {
  std::vector<Bytes> frames;               // every frame between two flags with whole bytes, FCS included
  int flags = 0;                           // flags seen
  int odd_frames = 0;                      // frames that were not a whole number of bytes
  int aborts = 0;                          // seven 1 bits inside a frame
  std::vector<Bytes> good_frames() const;  // those whose FCS is right
};
Deframed deframe(const Bits& bits);
inline Deframed decode_edges(const Edges& edges, double bit_clocks = kGridBitClocks) {
  return deframe(nrzi_bits(edges, bit_clocks));
}

}  // namespace hdlc_ref
