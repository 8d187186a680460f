// UTF-8 decoding, one copy for the glyph table and the key reader.
#pragma once
#include <cstdint>

namespace pc {

// Bytes of the character a lead byte starts (2 to 4), 0 for a byte that
// cannot lead (ASCII, a continuation, an overlong or out-of-range lead).
int utf8_length(std::uint8_t lead);
// The code point of a whole character of n bytes as utf8_length gave it
// (n 1 for ASCII). The continuation bytes are taken as they are.
std::uint32_t utf8_decode(const std::uint8_t* s, int n);

}  // namespace pc
