#include "pc/console/key_decode.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// All codes the bytes give, with the escape delay passing at the end.
std::vector<std::uint16_t> decode_all(std::string_view bytes, const pc::KeySequences* learned = nullptr) {
  pc::KeyDecoder d;
  d.learned = learned;
  std::vector<std::uint16_t> codes;
  std::uint16_t out[4];
  for (char c : bytes) {
    const int n = pc::key_decode_byte(d, static_cast<std::uint8_t>(c), out);
    codes.insert(codes.end(), out, out + n);
  }
  const int n = pc::key_decode_flush(d, out);
  codes.insert(codes.end(), out, out + n);
  return codes;
}

struct Row {
  std::string_view bytes;
  std::vector<std::uint16_t> codes;
};

// The codes are those of the IBM PC keyboard's BIOS (INT 16h/00), US layout.
const Row kRows[] = {
    // Printable keys with their scan codes, shifted ones included.
    {"a", {0x1E61}},
    {"A", {0x1E41}},
    {"m", {0x326D}},
    {"z", {0x2C7A}},
    {"Q", {0x1051}},
    {"1", {0x0231}},
    {"!", {0x0221}},
    {"2", {0x0332}},
    {"@", {0x0340}},
    {"6", {0x0736}},
    {"^", {0x075E}},
    {"9", {0x0A39}},
    {"0", {0x0B30}},
    {")", {0x0B29}},
    {"-", {0x0C2D}},
    {"_", {0x0C5F}},
    {"=", {0x0D3D}},
    {"+", {0x0D2B}},
    {"[", {0x1A5B}},
    {"{", {0x1A7B}},
    {"]", {0x1B5D}},
    {"}", {0x1B7D}},
    {";", {0x273B}},
    {":", {0x273A}},
    {"'", {0x2827}},
    {"\"", {0x2822}},
    {"`", {0x2960}},
    {"~", {0x297E}},
    {"\\", {0x2B5C}},
    {"|", {0x2B7C}},
    {",", {0x332C}},
    {"<", {0x333C}},
    {".", {0x342E}},
    {">", {0x343E}},
    {"/", {0x352F}},
    {"?", {0x353F}},
    {" ", {0x3920}},
    // Control keys.
    {"\x01", {0x1E01}},
    {"\x03", {0x2E03}},
    {"\x11", {0x1011}},
    {"\x1A", {0x2C1A}},
    {"\n", {0x240A}},
    {"\r", {0x1C0D}},
    {"\x7F", {0x0E08}},
    {"\b", {0x0E08}},
    {"\t", {0x0F09}},
    {"\0"sv, {0x0300}},
    {"\x1C", {0x2B1C}},
    {"\x1D", {0x1B1D}},
    {"\x1F", {0x0C1F}},
    // ESC alone, twice, and as ALT.
    {"\x1B", {0x011B}},
    {"\x1B\x1B", {0x011B, 0x011B}},
    {"\x1B"
     "a",
     {0x1E00}},
    {"\x1B"
     "x",
     {0x2D00}},
    {"\x1B"
     "X",
     {0x2D00}},
    {"\x1B"
     "c",
     {0x2E00}},
    {"\x1B"
     "O",
     {0x1800}},
    {"\x1B"
     "1",
     {0x7800}},
    {"\x1B"
     "0",
     {0x8100}},
    {"\x1B"
     "=",
     {0x8300}},
    {"\x1B\x1B"
     "b",
     {0x011B, 0x3000}},
    // F1-F10 in the xterm, vt220/screen and Linux console forms.
    {"\x1BOP", {0x3B00}},
    {"\x1BOQ", {0x3C00}},
    {"\x1BOR", {0x3D00}},
    {"\x1BOS", {0x3E00}},
    {"\x1B[11~", {0x3B00}},
    {"\x1B[12~", {0x3C00}},
    {"\x1B[13~", {0x3D00}},
    {"\x1B[14~", {0x3E00}},
    {"\x1B[15~", {0x3F00}},
    {"\x1B[17~", {0x4000}},
    {"\x1B[18~", {0x4100}},
    {"\x1B[19~", {0x4200}},
    {"\x1B[20~", {0x4300}},
    {"\x1B[21~", {0x4400}},
    {"\x1B[[A", {0x3B00}},
    {"\x1B[[E", {0x3F00}},
    // Cursor keys.
    {"\x1B[A", {0x4800}},
    {"\x1B[B", {0x5000}},
    {"\x1B[C", {0x4D00}},
    {"\x1B[D", {0x4B00}},
    {"\x1BOA", {0x4800}},
    {"\x1BOB", {0x5000}},
    {"\x1BOC", {0x4D00}},
    {"\x1BOD", {0x4B00}},
    {"\x1B[H", {0x4700}},
    {"\x1BOH", {0x4700}},
    {"\x1B[1~", {0x4700}},
    {"\x1B[7~", {0x4700}},
    {"\x1B[5~", {0x4900}},
    {"\x1B[6~", {0x5100}},
    {"\x1B[4~", {0x4F00}},
    {"\x1B[F", {0x4F00}},
    {"\x1B[2~", {0x5200}},
    {"\x1B[3~", {0x5300}},
    {"\x1B[Z", {0x0F00}},
    // With xterm's modifiers: SHIFT, CTRL and ALT codes where the PC has them.
    {"\x1B[1;2P", {0x5400}},
    {"\x1BO2P", {0x5400}},
    {"\x1B[15;5~", {0x6200}},
    {"\x1B[21;3~", {0x7100}},
    {"\x1B[1;5D", {0x7300}},
    {"\x1B[1;5C", {0x7400}},
    {"\x1B[5;5~", {0x8400}},
    {"\x1B[1;2A", {0x4800}},
    // Application keypad.
    {"\x1BOp", {0x5230}},
    {"\x1BOy", {0x4939}},
    {"\x1BOM", {0x1C0D}},
    {"\x1BOk", {0x4E2B}},
    // Code page 437 characters typed as UTF-8.
    {"\xC3\xA9", {0x0082}},
    {"\xC3\x9F", {0x00E1}},
    {"\xE2\x94\x82", {0x00B3}},
    {"\xC2\xB0", {0x00F8}},
    // Keys without a PC code, and what is no key at all: dropped.
    {"\x1B[23~", {}},
    {"\x1B[24~", {}},
    {"\x1B[1;5A", {}},
    {"\x1B[1;3A", {}},
    {"\x1B[200~", {}},
    {"\x1B[?1;2c", {}},
    {"\x1B.", {}},
    {"\x1B\r", {}},
    {"\x1B[", {}},
    {"\x1B[1;", {}},
    {"\x1B[99~", {}},
    {"\xE2\x82\xAC", {}},
    {"\xFF", {}},
    {"\x80", {}},
    {"\x1B[[Z", {}},
    // Sequences among other keys; a broken sequence gives way to what follows.
    {"a\x1B[Ab", {0x1E61, 0x4800, 0x3062}},
    {"\x1B[A\x1B", {0x4800, 0x011B}},
    {"\x1BO\x01", {0x1800, 0x1E01}},
    {"\x1B[\x01", {0x1E01}},
    {"\x1B[1\x1B[B", {0x5000}},
    {"\xC3"
     "a",
     {0x1E61}},
    {"\x1B\xC3\xA9", {0x0082}},
    {"\x1BOPx", {0x3B00, 0x2D78}},
};

TEST(KeyDecode, TableOfTerminalInput) {
  for (const Row& row : kRows) {
    std::string shown;
    for (char c : row.bytes)
      shown += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : "<" + std::to_string(c & 0xFF) + ">";
    EXPECT_EQ(decode_all(row.bytes), row.codes) << shown;
  }
}

// Characters without a glyph give no key but are counted, one each, so
// that the console can beep; those with one are not counted.
TEST(KeyDecode, CharactersWithoutAGlyphAreCounted) {
  struct Case {
    std::string_view bytes;
    std::vector<std::uint16_t> codes;
    int refused;
  };
  const Case cases[] = {
      {"\xE2\x82\xAC", {}, 1},  // euro sign
      {"\xE2\x80\x93", {}, 1},  // en dash
      {"a\xE2\x80\x93"
       "b",
       {0x1E61, 0x3062},
       1},                                        // between two letters
      {"\xF0\x9F\x98\x80\xE2\x82\xAC", {}, 2},    // an emoji and a euro sign
      {"\xC3\xA9\xC2\xB0", {0x0082, 0x00F8}, 0},  // e acute, degree sign
      {"\xE2\x94\x80", {0x00C4}, 0},              // box-drawing line
  };
  for (const Case& c : cases) {
    pc::KeyDecoder d;
    std::vector<std::uint16_t> codes;
    std::uint16_t out[4];
    for (char ch : c.bytes) {
      const int n = pc::key_decode_byte(d, static_cast<std::uint8_t>(ch), out);
      codes.insert(codes.end(), out, out + n);
    }
    EXPECT_EQ(codes, c.codes) << c.bytes;
    EXPECT_EQ(d.refused, c.refused) << c.bytes;
  }
}

TEST(KeyDecode, LoneEscapeWaitsForTheDelay) {
  pc::KeyDecoder d;
  std::uint16_t out[4];
  EXPECT_EQ(pc::key_decode_byte(d, 0x1B, out), 0);
  EXPECT_TRUE(pc::key_decode_pending(d));
  ASSERT_EQ(pc::key_decode_flush(d, out), 1);
  EXPECT_EQ(out[0], 0x011B);
  EXPECT_FALSE(pc::key_decode_pending(d));
  // After the delay a letter is a letter again.
  ASSERT_EQ(pc::key_decode_byte(d, 'x', out), 1);
  EXPECT_EQ(out[0], 0x2D78);
}

// Learned sequences belong to the terminal that learned them: a decoder
// given another table (or none) keeps the built-in meanings.
TEST(KeyDecode, TerminalSpecificSequenceIsRecognisedOnlyWithItsTable) {
  pc::KeySequences learned;
  pc::key_decode_add_sequence(learned, "\x1B[99~", 0x3D00);
  pc::key_decode_add_sequence(learned, "\x1BOw", 0x4400);  // takes precedence over the keypad's 7
  pc::key_decode_add_sequence(learned, "x", 0x1234);       // not an escape sequence: refused
  struct Case {
    std::string_view bytes;
    std::vector<std::uint16_t> with_table, without;
  };
  const Case cases[] = {
      {"\x1B[99~", {0x3D00}, {}},
      {"\x1BOw", {0x4400}, {0x4737}},
      {"\x1B[A", {0x4800}, {0x4800}},
      {"x", {0x2D78}, {0x2D78}},
  };
  const pc::KeySequences other;
  for (const Case& c : cases) {
    EXPECT_EQ(decode_all(c.bytes, &learned), c.with_table) << c.bytes.substr(1);
    EXPECT_EQ(decode_all(c.bytes, &other), c.without) << c.bytes.substr(1);
    EXPECT_EQ(decode_all(c.bytes), c.without) << c.bytes.substr(1);
  }
}

}  // namespace
