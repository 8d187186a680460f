// Function key macros: the define keyword and the escape syntax of its text.
#include "config/config.h"

namespace {

// ALT-A to ALT-Z: the scan code of the letter key, no character.
constexpr std::uint16_t alt_letter_codes[26] = {
    0x1E00, 0x3000, 0x2E00, 0x2000, 0x1200, 0x2100, 0x2200, 0x2300, 0x1700, 0x2400, 0x2500, 0x2600, 0x3200,
    0x3100, 0x1800, 0x1900, 0x1000, 0x1300, 0x1F00, 0x1400, 0x1600, 0x2F00, 0x1100, 0x2D00, 0x1500, 0x2C00,
};

}  // namespace

int parse_key_macro(KeyMacro& macro, const char* text) {
  // Built apart and stored only when the whole text is good, so a bad line
  // never leaves a half-written macro behind.
  KeyMacro codes{};
  int count = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && *p != '\n') {
    std::uint16_t code;
    if (p[0] == '^' && p[1] == '^') {
      code = '^';
      p += 2;
    } else if (p[0] == '^') {
      int c = p[1];
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      c -= 0x40;
      if (c < 0 || c > 32) return 1;
      code = static_cast<std::uint16_t>(c);
      p += 2;
    } else if (p[0] == '~' && p[1] == '~') {
      code = '~';
      p += 2;
    } else if (p[0] == '~') {
      int c = p[1];
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      if (c < 'A' || c > 'Z') return 1;
      code = alt_letter_codes[c - 'A'];
      p += 2;
    } else {
      code = *p++;
    }
    // Room for MACRO_CODES - 1 codes and the end code; a longer text is
    // refused rather than cut without a word.
    if (count == MACRO_CODES - 1) return 1;
    codes[static_cast<std::size_t>(count++)] = code;
  }
  codes[static_cast<std::size_t>(count)] = 0;
  macro = codes;
  return 0;
}

int config_define(char* rest) {
  char name[WORD_MAX + 1];
  char* text = next_word(rest, name);
  // The key number: decimal after the first letter, up to the first other
  // character. It saturates, so no long number wraps into 1..10.
  const char* p = name + 1;
  bool negative = false;
  if (name[0] != '\0' && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long number = 0;
  while (name[0] != '\0' && *p >= '0' && *p <= '9') {
    if (number < 1000) number = number * 10 + (*p - '0');
    ++p;
  }
  if (negative) number = -number;
  if (name[0] != 'f' || number < 1 || number > MACRO_KEYS) {
    config_error("Function key F1-F10 expected");
    return 1;
  }
  if (parse_key_macro(Settings.define[static_cast<std::size_t>(number - 1)], text) != 0) {
    config_error("Error in definition for function key %s", name);
    return 1;
  }
  return 0;
}
