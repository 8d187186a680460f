// vek-keys: shows the BIOS key code of every key the terminal sends, as the
// programs on the emulated PC receive it, and the code page 437 glyphs as
// the terminal draws them. For finding out what an odd terminal sends.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

constexpr int kGlyphTop = 2;  // four rows of 64 glyphs
constexpr int kGlyphLeft = 8;
constexpr int kListTop = 7;  // the scrolling list of keys
constexpr int kListBottom = 24;
constexpr std::uint8_t kNormal = 0x07, kTitle = 0x70, kHeading = 0x0F;

void put_text(int row, int col, const std::string& text, std::uint8_t attr) {
  pc::int10_set_cursor_pos(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
  for (char c : text) pc::int10_teletype(static_cast<std::uint8_t>(c), attr);
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The ALT and CTRL names of the letter keys, by scan code.
char letter_of_scan(int scan) {
  static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int first[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    const int n = static_cast<int>(std::strlen(rows[r]));
    if (scan >= first[r] && scan < first[r] + n) return static_cast<char>(rows[r][scan - first[r]] - 'a' + 'A');
  }
  return 0;
}

std::string key_name(std::uint16_t code) {
  const int scan = code >> 8, ch = code & 0xFF;
  struct Named {
    std::uint16_t code;
    const char* name;
  };
  static const Named named[] =
      {
          {0x011B, "ESC"},       {0x1C0D, "ENTER"},     {0x0E08, "BACKSPACE"},  {0x0F09, "TAB"},
          {0x3920, "SPACE"},     {0x0F00, "SHIFT-TAB"}, {0x0300, "CTRL-@"},     {0x2B1C, "CTRL-\\"},
          {0x1B1D, "CTRL-]"},    {0x071E, "CTRL-^"},    {0x0C1F, "CTRL-_"},     {0x4800, "UP"},
          {0x5000, "DOWN"},      {0x4B00, "LEFT"},      {0x4D00, "RIGHT"},      {0x4700, "HOME"},
          {0x4F00, "END"},       {0x4900, "PGUP"},      {0x5100, "PGDN"},       {0x5200, "INS"},
          {0x5300, "DEL"},       {0x7300, "CTRL-LEFT"}, {0x7400, "CTRL-RIGHT"}, {0x7500, "CTRL-END"},
          {0x7600, "CTRL-PGDN"}, {0x7700, "CTRL-HOME"}, {0x8400, "CTRL-PGUP"},  {0x8200, "ALT--"},
          {0x8300, "ALT-="},     {0x372A, "KEYPAD *"},  {0x4E2B, "KEYPAD +"},   {0x4A2D, "KEYPAD -"},
          {0x532E, "KEYPAD ."},  // keypad / and Enter give the main keys' codes
      };
  for (const Named& n : named)
    if (n.code == code) return n.name;
  if (ch == 0) {
    if (scan >= 0x3B && scan <= 0x44) return "F" + std::to_string(scan - 0x3B + 1);
    if (scan >= 0x54 && scan <= 0x5D) return "SHIFT-F" + std::to_string(scan - 0x54 + 1);
    if (scan >= 0x5E && scan <= 0x67) return "CTRL-F" + std::to_string(scan - 0x5E + 1);
    if (scan >= 0x68 && scan <= 0x71) return "ALT-F" + std::to_string(scan - 0x68 + 1);
    if (scan >= 0x78 && scan <= 0x81) return "ALT-" + std::to_string((scan - 0x78 + 1) % 10);
    if (const char letter = letter_of_scan(scan)) return std::string("ALT-") + letter;
  }
  if (ch >= 1 && ch <= 26 && letter_of_scan(scan) == 'A' + ch - 1)
    return std::string("CTRL-") + static_cast<char>('A' + ch - 1);
  if (ch >= 0x30 && ch <= 0x39 && scan >= 0x47 && scan <= 0x52) return std::string("KEYPAD ") + static_cast<char>(ch);
  if (ch > 0x20 && ch < 0x7F) return std::string("'") + static_cast<char>(ch) + "'";
  if (scan == 0 && ch >= 0x80) {
    char text[32];
    std::snprintf(text, sizeof text, "CHAR 0x%02X '%c'", ch, ch);
    return text;
  }
  return "(no name)";
}

void draw_page() {
  put_text(0, 0, padded(" vek-keys: the BIOS code of every key you press", 62) + "Leave: ESC twice   ", kTitle);
  put_text(1, 0, " Code page 437 as this terminal shows it:", kHeading);
  for (int row = 0; row < 4; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "  %02X-%02X", row * 64, row * 64 + 63);
    put_text(kGlyphTop + row, 0, label, kNormal);
    for (int i = 0; i < 64; ++i)
      pc::set_cell(kGlyphTop + row, kGlyphLeft + i, pc::Cell{static_cast<std::uint8_t>(row * 64 + i), kNormal});
  }
  put_text(kListTop - 1, 0, " Code    Key", kHeading);
  put_text(kListTop, 1, "Press a key.", kNormal);
}

void run() {
  draw_page();
  int row = kListTop;
  std::uint16_t last = 0;
  for (;;) {
    const std::uint16_t code = pc::int16_read_key();
    if (row == kListTop) {
      pc::int10_scroll_up(0, kNormal, kListTop, 0, kListBottom, 79);
      pc::int10_set_cursor_type(0x20, 0x00);  // hidden: the list is all there is to see
    }
    if (row > kListBottom) {
      pc::int10_scroll_up(1, kNormal, kListTop, 0, kListBottom, 79);
      row = kListBottom;
    }
    char line[64];
    std::snprintf(line, sizeof line, " 0x%04X  %s", code, key_name(code).c_str());
    put_text(row++, 0, line, kNormal);
    if (code == 0x011B && last == 0x011B) return;
    last = code;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "Usage: %s\nShows the BIOS code of every key pressed; ESC twice leaves.\n", argv[0]);
    return 2;
  }
  pc::boot_host();
  if (!pc::start_host_console()) return 1;
  int status = 0;
  try {
    run();
  } catch (const pc::Exit& e) {
    status = e.status;
  }
  pc::stop_host_console();
  return status;
}
