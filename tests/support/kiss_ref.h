// The tests' own KISS coder, from the KISS TNC protocol description
// (Chepponis and Karn): FEND 0xC0 opens and closes a frame, FESC 0xDB
// escapes (FESC TFEND 0xDC for a FEND, FESC TFESC 0xDD for a FESC), the
// first byte holds the port (high nibble) and command (low nibble).
#pragma once
#include <cstdint>
#include <vector>

namespace kiss_ref {

using Bytes = std::vector<std::uint8_t>;

// FEND, type byte, escaped payload, FEND.
Bytes frame(std::uint8_t type, const Bytes& payload);

// Splits a stream into frames (type byte first, unescaped), as a host
// reads it: empty frames (FEND FEND) are skipped, bytes before the first
// FEND are ignored.
struct Split {
  std::vector<Bytes> frames;
  Bytes rest;  // an unfinished frame
};
Split split(const Bytes& stream);

}  // namespace kiss_ref
