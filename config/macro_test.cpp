// Function key macros: the define line and the escape syntax of its text.
#include <vector>

#include "config/config_fixture.h"

namespace {

using Macro = ConfigFile;
using Codes = std::vector<std::uint16_t>;

// The first `count` codes of macro n (1..10), checked to be followed by the
// end code.
Codes stored(int n, std::size_t count) {
  const KeyMacro& m = Settings.define[static_cast<std::size_t>(n - 1)];
  EXPECT_EQ(m[count], 0) << "end code";
  return Codes(m.begin(), m.begin() + static_cast<long>(count));
}

Codes text_codes(const std::string& text) {
  Codes codes;
  for (unsigned char c : text) codes.push_back(c);
  return codes;
}

struct MacroCase {
  std::string line;
  int key;
  Codes codes;
};

const std::vector<MacroCase> kGood = {
    {"define f1 Hello^M", 1, {'H', 'e', 'l', 'l', 'o', 13}},
    {"define f2 ~c", 2, {0x2E00}},
    {"define f3 ^^~~", 3, {'^', '~'}},
    {"define F10 text", 10, text_codes("text")},
    {"define f5 x^@y", 5, {'x', 0, 'y'}},
    {"define f6", 6, {}},
    {"define f6   ", 6, {}},
    {"define f1x3 text", 1, text_codes("text")},
    {"define f7,hello", 7, text_codes("hello")},
    {"define f8 ^a^z^A^Z^[^\\^]^_^`", 8, {1, 26, 1, 26, 27, 28, 29, 31, 32}},
    {"define f9 ^` a\tb  ", 9, {32, ' ', 'a', '\t', 'b', ' ', ' '}},
    {"define f1 ~a~Z~x~~", 1, {0x1E00, 0x2C00, 0x2D00, '~'}},
    {"define f2 \xe9\x80", 2, {0xE9, 0x80}},
    {std::string("define f4 ") + std::string(79, 'z'), 4, Codes(79, 'z')},
    {std::string("define f4 ") + std::string(78, 'z') + "^M", 4,
     [] {
       Codes c(78, 'z');
       c.push_back(13);
       return c;
     }()},
};

TEST_F(Macro, GoodDefinitionsStoreTheirCodes) {
  for (const MacroCase& c : kGood) {
    SCOPED_TRACE(c.line);
    settings_defaults();
    ASSERT_EQ(read_config(c.line + "\n"), 0) << row(1);
    EXPECT_EQ(stored(c.key, c.codes.size()), c.codes);
    for (int k = 1; k <= MACRO_KEYS; ++k) {
      if (k != c.key) {
        EXPECT_EQ(Settings.define[static_cast<std::size_t>(k - 1)][0], 0) << "key " << k;
      }
    }
  }
}

struct BadCase {
  std::string line;
  std::string message;
};

const std::vector<BadCase> kBad = {
    {"define f0 x", "Function key F1-F10 expected"},
    {"define f11 x", "Function key F1-F10 expected"},
    {"define g1 x", "Function key F1-F10 expected"},
    {"define f x", "Function key F1-F10 expected"},
    {"define", "Function key F1-F10 expected"},
    {"define f-1 x", "Function key F1-F10 expected"},
    {"define +f2 x", "Function key F1-F10 expected"},
    {"define f65537 x", "Function key F1-F10 expected"},
    {"define f4 a^", "Error in definition for function key f4"},
    {"define F4 a~", "Error in definition for function key f4"},
    {"define f2 ^?", "Error in definition for function key f2"},
    {"define f2 ^a^{", "Error in definition for function key f2"},
    {"define f2 ^\xe9", "Error in definition for function key f2"},
    {"define f3 ~1", "Error in definition for function key f3"},
    {"define f3 ~ ", "Error in definition for function key f3"},
    {"define f3 ~^", "Error in definition for function key f3"},
    {"define f10x ab^", "Error in definition for function key f10x"},
    // 80 codes do not fit a macro: refused, not cut.
    {std::string("define f4 ") + std::string(80, 'z'), "Error in definition for function key f4"},
};

TEST_F(Macro, BadDefinitionsStopWithTheirMessage) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.line);
    pc::boot_virtual();
    settings_defaults();
    ASSERT_EQ(read_config("# macros\n" + c.line + "\n"), 1);
    EXPECT_EQ(row(0), "Error on line 2 in configuration file VEK.CFG :");
    EXPECT_EQ(row(1), "      " + c.message);
  }
}

TEST_F(Macro, BadDefinitionLeavesTheMacroAlone) {
  ASSERT_EQ(read_config("define f4 good\ndefine f4 bad^\n"), 1);
  EXPECT_EQ(stored(4, 4), text_codes("good"));
}

TEST_F(Macro, SecondDefinitionReplacesTheFirst) {
  ASSERT_EQ(read_config("define f1 a long first text\ndefine f1 ab\n"), 0);
  EXPECT_EQ(stored(1, 2), text_codes("ab"));
}

TEST(ParseKeyMacro, StopsAtLineFeedOrEnd) {
  KeyMacro m;
  m.fill(0xFFFF);
  ASSERT_EQ(parse_key_macro(m, "ab\ncd"), 0);
  EXPECT_EQ(m[0], 'a');
  EXPECT_EQ(m[1], 'b');
  EXPECT_EQ(m[2], 0);
  ASSERT_EQ(parse_key_macro(m, ""), 0);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(parse_key_macro(m, "^\n"), 1);
}

TEST(ParseKeyMacro, AltLetterCodesAreTheKeyboardScanCodes) {
  // IBM PC keyboard scan codes of the letter keys A to Z.
  const std::uint8_t scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    KeyMacro m;
    char text[3] = {'~', static_cast<char>('a' + i), 0};
    ASSERT_EQ(parse_key_macro(m, text), 0);
    EXPECT_EQ(m[0], scan[i] << 8) << text;
    text[1] = static_cast<char>('A' + i);
    ASSERT_EQ(parse_key_macro(m, text), 0);
    EXPECT_EQ(m[0], scan[i] << 8) << text;
  }
}

}  // namespace
