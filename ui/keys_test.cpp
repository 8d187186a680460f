/*
 * Checks the key tables against a second, independent statement of the PC keyboard: letter codes
 * are computed from the layout, the other keys are compared with literal codes. It also makes sure
 * that no code or name is listed twice.
 */
#include "ui/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The PC keyboard's letter rows and the scan code of each row's first key.
struct Row {
  const char* letters;
  std::uint16_t first_scan;
};
constexpr Row LETTER_ROWS[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};

TEST(KeyTable, AltLettersAreTheScanCodesOfTheLetterKeysAndNamedSo) {
  int seen = 0;
  for (const Row& row : LETTER_ROWS) {
    for (int i = 0; row.letters[i] != '\0'; ++i) {
      const char letter = row.letters[i];
      const std::uint16_t code = KEY_ALT_LETTERS[letter - 'A'];
      // E is the third key of its row: 0x10 + 2 is scan code 0x12, and with no character in the
      // low byte the code is 0x1200.
      EXPECT_EQ(code, (row.first_scan + i) << 8) << letter;
      EXPECT_EQ(key_name(code), "ALT-" + std::string(1, letter));
      ++seen;
    }
  }
  // Guards the layout rows themselves, as a letter left out there would go unchecked.
  EXPECT_EQ(seen, 26);
}

TEST(KeyTable, NamesAndCodesAreEachGivenOnce) {
  std::set<std::uint16_t> codes;
  std::set<std::string_view> names;
  for (const KeyName& key : KEY_NAMES) {
    EXPECT_TRUE(codes.insert(key.code).second) << key.name;
    EXPECT_TRUE(names.insert(key.name).second) << key.name;
  }
  // One set serves all three tables, so a key cannot be both a command and a scroll or edit key.
  std::set<std::uint16_t> acted_on;
  for (const CommandKey& key : COMMAND_KEYS) EXPECT_TRUE(acted_on.insert(key.code).second) << key_name(key.code);
  for (const ScrollKey& key : SCROLL_KEYS) EXPECT_TRUE(acted_on.insert(key.code).second) << key_name(key.code);
  for (std::uint16_t code : EDIT_KEYS) EXPECT_TRUE(acted_on.insert(code).second) << key_name(code);
}

TEST(KeyTable, FunctionAndEditingKeysHaveTheirBiosCodes) {
  const struct {
    const char* name;
    std::uint16_t code;
  } cases[] = {
      {"F1", 0x3B00},   {"F8", 0x4200},    {"F9", 0x4300},        {"F10", 0x4400},   {"UP", 0x4800},
      {"DOWN", 0x5000}, {"PGUP", 0x4900},  {"PGDN", 0x5100},      {"HOME", 0x4700},  {"END", 0x4F00},
      {"ESC", 0x011B},  {"ENTER", 0x1C0D}, {"BACKSPACE", 0x0E08}, {"SPACE", 0x3920},
  };
  for (const auto& c : cases) EXPECT_EQ(key_name(c.code), c.name);
  EXPECT_EQ(key_char(KEY_ENTER), '\r');
  EXPECT_EQ(key_char(KEY_BACKSPACE), '\b');
  EXPECT_EQ(key_char(KEY_ESC), '\x1b');
  EXPECT_EQ(key_char(KEY_SPACE), ' ');
  // The low byte is 0 for a function key.
  EXPECT_EQ(key_char(KEY_F1), '\0');
}

}  // namespace
