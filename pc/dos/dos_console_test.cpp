// INT 21h/06 console output, with the ANSI erase-display sequence.
#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Feeds strings byte by byte to the DOS console output, then checks rows, cursor, attributes and
// beeps. The matcher keeps its progress between calls, so an escape sequence is recognised
// although its bytes arrive singly. Each case boots first, so that nothing left on the screen by
// the one before counts.
void console(const std::string& text) {
  for (char ch : text) pc::dos_console_out(static_cast<std::uint8_t>(ch));
}

TEST(DosConsole, EraseDisplayAndBrokenSequences) {
  struct Case {
    std::string text;
    std::string row0, row1;
    int row, col;
  };
  // In the last case ESC is held until LF breaks the sequence: the arrow goes to column 1, LF
  // moves down but keeps column 2, and b lands there.
  const Case cases[] = {
      {"junk\r\nmore\x1b[2J", "", "", 0, 0}, {"junk\r\nmore\x1b[2Jab", "ab", "", 0, 2},
      {"\x1b[2K", "←[2K", "", 0, 4},                                         // only 2J is understood
      {"\x1b[J", "←[J", "", 0, 3},           {"\x1b\x1b[2J", "", "", 0, 0},  // a new ESC restarts the sequence
      {"x\x1b[2\x1b[2Jy", "y", "", 0, 1},    {"\x1b[H", "←[H", "", 0, 3},
      {"a\x1b\nb", "a←", "  b", 1, 3},  // the breaking byte still acts
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    pc::set_cell(5, 5, pc::Cell{'q', 0x70});
    console(c.text);
    EXPECT_EQ(pc::row_text(0), c.row0) << c.text;
    EXPECT_EQ(pc::row_text(1), c.row1) << c.text;
    EXPECT_EQ(pc::cursor().row, c.row) << c.text;
    EXPECT_EQ(pc::cursor().col, c.col) << c.text;
  }
}

TEST(DosConsole, EraseDisplayClearsEveryCellToGreyOnBlack) {
  pc::boot_virtual();
  for (int r = 0; r < pc::kRows; ++r) pc::set_cell(r, 79, pc::Cell{'#', 0x4F});
  pc::int10_set_cursor_pos(24, 79);
  console("\x1b[2J");
  for (int r = 0; r < pc::kRows; ++r) {
    EXPECT_EQ(pc::cell(r, 79).ch, ' ');
    EXPECT_EQ(pc::cell(r, 79).attr, 0x07);
  }
}

TEST(DosConsole, OutputKeepsTheCellsAttribute) {
  pc::boot_virtual();
  // A count of zero blanks the whole window, here row 0, and gives it attribute 0x1E for the text
  // to inherit.
  pc::int10_scroll_up(0, 0x1E, 0, 0, 0, 79);
  console("hi");
  EXPECT_EQ(pc::cell(0, 0).ch, 'h');
  EXPECT_EQ(pc::cell(0, 0).attr, 0x1E);
  EXPECT_EQ(pc::cell(0, 1).attr, 0x1E);
}

TEST(DosConsole, BellBeepsWithoutTouchingTheScreen) {
  pc::boot_virtual();
  console("\a \a");
  EXPECT_EQ(pc::beep_count(), 2);
  EXPECT_EQ(pc::cursor().col, 1);
  EXPECT_EQ(pc::row_text(0), "");
}

}  // namespace
