// One HDLC frame as sent or received: a 16-bit length L, then L bytes,
// address field first and the two FCS bytes last, low byte first.
#pragma once
#include <cstdint>

struct RawFrame {
  std::uint16_t length;
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this) + 2; }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this) + 2; }
};

// 1 when the FCS in the last two bytes was right; writes the right one there.
int fcs_check(RawFrame* frame);
// The same answer, leaving the frame as it is.
int fcs_good(const RawFrame* frame);
