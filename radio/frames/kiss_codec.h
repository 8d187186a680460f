// KISS framing between a host and a TNC: FEND 0xC0 delimits frames; inside
// a frame FEND is sent as FESC TFEND (0xDB 0xDC) and FESC as FESC TFESC
// (0xDB 0xDD). The first byte of a frame is the port (high nibble) and the
// command (low nibble): 0 data, 1 TXDELAY in units of 10 ms.
//
//   Frame out = kiss_encode(kKissData, ax25_bytes);
//   KissDecoder in;
//   kiss_feed(in, bytes, n, [](const Frame& f) { ... });  // f: port 0 data
//   in.errors  // broken frames survived
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "radio/frames/hdlc_line.h"

namespace radio {

inline constexpr std::uint8_t kFend = 0xC0, kFesc = 0xDB, kTfend = 0xDC, kTfesc = 0xDD;
inline constexpr std::uint8_t kKissData = 0x00, kKissTxDelay = 0x01;

// One KISS frame on port 0: FEND, command, payload escaped, FEND.
Frame kiss_encode(std::uint8_t command, const Frame& payload);
// TXDELAY for a burst led by this many flags of 6.67 ms, in units of
// 10 ms, rounded, 0..255.
std::uint8_t kiss_txdelay_units(int flags);

struct KissDecoder {
  bool started = false;  // a FEND has been seen: bytes before it are junk
  bool escaped = false;
  bool broken = false;  // the frame being read is skipped to the next FEND
  Frame current;
  std::uint64_t errors = 0;  // lone FESC, over-long frame, junk, bad command or port
};

void kiss_decoder_reset(KissDecoder& d);
// Data frames for port 0 of 1 to kHdlcMaxFrame - 2 bytes (they get an FCS
// on the line) reach `frame`, command byte removed.
void kiss_feed(KissDecoder& d, const std::uint8_t* bytes, std::size_t n, const std::function<void(Frame&)>& frame);

}  // namespace radio
