/*
 * Sizes a UTF-8 sequence from its lead byte and assembles its code point.
 */
#include "pc/console/utf8.h"

namespace pc {

int utf8_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::uint32_t utf8_decode(const std::uint8_t* s, int n) {
  if (n <= 1) return s[0];
  std::uint32_t cp = n == 2 ? (s[0] & 0x1Fu) : n == 3 ? (s[0] & 0x0Fu) : (s[0] & 0x07u);
  // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  for (int i = 1; i < n; ++i) cp = cp << 6 | (s[i] & 0x3Fu);
  return cp;
}

}  // namespace pc
