// Call signs: text to the 7-byte address field and back.
#include <cstdio>

#include "ax25/address.h"
#include "config/text.h"

int parse_call(const char* text, Address& address) {
  if (*text == '\0') return 1;
  Address result;
  bool ended = false;
  for (int i = 0; i < 6; ++i) {
    char c = *text;
    if (ended || c == '\0' || c == '-' || is_white(c)) {
      ended = true;
      result[static_cast<std::size_t>(i)] = 0x40;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    result[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1);
    ++text;
  }
  int ssid = 0;
  if (*text == '-') {
    ++text;
    while (is_white(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Saturates: a long number must not wrap back into 0..15.
    while (*text >= '0' && *text <= '9') {
      if (ssid < 1000) ssid = ssid * 10 + (*text - '0');
      ++text;
    }
    if (negative) ssid = -ssid;
    if (ssid < 0 || ssid > 15) return 1;
  }
  result[6] = static_cast<std::uint8_t>(0x60 | (ssid << 1));
  address = result;
  return 0;
}

const char* format_call(const Address& address) {
  static char text[12];
  int length = 0;
  for (int i = 0; i < 6; ++i) {
    char c = static_cast<char>(address[static_cast<std::size_t>(i)] >> 1);
    if (c == ' ') break;
    text[length++] = c;
  }
  text[length] = '\0';
  int ssid = (address[6] & 0x1E) >> 1;
  if (ssid != 0) std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "-%d", ssid);
  return text;
}

int addr_differs(const Address& a, const Address& b) {
  for (int i = 0; i < 6; ++i) {
    if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) return 1;
  }
  return ((a[6] ^ b[6]) & 0x1E) != 0 ? 1 : 0;
}
