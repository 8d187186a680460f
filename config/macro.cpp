// Function key macros: the define keyword and the escape syntax of its text.
#include "config/config.h"
#include "ui/keys.h"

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
      code = KEY_ALT_LETTERS[c - 'A'];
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
