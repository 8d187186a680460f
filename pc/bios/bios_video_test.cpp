// INT 10h on the cell screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Every cell distinct: character by row, attribute by column.
void fill_pattern() {
  for (int r = 0; r < pc::kRows; ++r)
    for (int c = 0; c < pc::kCols; ++c)
      pc::set_cell(r, c, pc::Cell{static_cast<std::uint8_t>('A' + r), static_cast<std::uint8_t>(c)});
}

void teletype(const std::string& text, std::uint8_t attr = 0x07) {
  for (char ch : text) pc::int10_teletype(static_cast<std::uint8_t>(ch), attr);
}

TEST(Video, BootsBlankWithTheCursorHomeAndShape6To7) {
  pc::boot_virtual();
  for (int r = 0; r < pc::kRows; ++r)
    for (int c = 0; c < pc::kCols; ++c) {
      EXPECT_EQ(pc::cell(r, c).ch, ' ');
      EXPECT_EQ(pc::cell(r, c).attr, 0x07);
    }
  const pc::CursorInfo info = pc::int10_read_cursor();
  EXPECT_EQ(info.row, 0);
  EXPECT_EQ(info.col, 0);
  EXPECT_EQ(info.start_line, 6);
  EXPECT_EQ(info.end_line, 7);
}

TEST(Video, ScrollingARectangle) {
  // Rectangle rows 5-10, columns 10-20. Expected cell: the pattern row it
  // came from, or -1 for a blank in the fill attribute.
  struct Probe {
    int row, col, from_row;
  };
  struct Case {
    bool up;
    std::uint8_t lines;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {true, 2, {{5, 10, 7}, {8, 20, 10}, {9, 15, -1}, {10, 10, -1}, {4, 15, 4}, {11, 15, 11}, {5, 9, 5}, {5, 21, 5}}},
      {false, 2, {{5, 10, -1}, {6, 20, -1}, {7, 15, 5}, {10, 10, 8}, {4, 15, 4}, {11, 15, 11}, {10, 21, 10}}},
      {true, 0, {{5, 10, -1}, {10, 20, -1}, {4, 10, 4}, {11, 20, 11}}},
      {false, 0, {{5, 10, -1}, {10, 20, -1}, {5, 9, 5}}},
      {true, 6, {{5, 10, -1}, {10, 20, -1}}},  // the whole height: blank
      {true, 5, {{5, 10, 10}, {6, 10, -1}}},
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    fill_pattern();
    if (c.up) {
      pc::int10_scroll_up(c.lines, 0x1F, 5, 10, 10, 20);
    } else {
      pc::int10_scroll_down(c.lines, 0x1F, 5, 10, 10, 20);
    }
    for (const Probe& p : c.probes) {
      const pc::Cell got = pc::cell(p.row, p.col);
      if (p.from_row < 0) {
        EXPECT_EQ(got.ch, ' ') << c.up << int(c.lines) << " " << p.row << "," << p.col;
        EXPECT_EQ(got.attr, 0x1F);
      } else {
        EXPECT_EQ(got.ch, 'A' + p.from_row) << c.up << int(c.lines) << " " << p.row << "," << p.col;
        EXPECT_EQ(got.attr, p.col);
      }
    }
  }
}

TEST(Video, TeletypeControlsAndCursor) {
  struct Case {
    int start_row, start_col;
    std::string text;
    int row, col;
    std::string row_text;  // of start_row afterwards
    int beeps;
  };
  const Case cases[] = {
      {0, 0, "abc", 0, 3, "abc", 0},       {0, 0, "abc\b\bX", 0, 2, "aXc", 0},
      {0, 0, "\b\bab", 0, 2, "ab", 0},                                           // BS stops at column 0
      {3, 5, "ab\rX", 3, 1, "X    ab", 0}, {3, 5, "ab\nX", 4, 8, "     ab", 0},  // LF keeps the column
      {0, 0, "a\ab\a", 0, 2, "ab", 2},     {0, 0, "\t\x1b", 0, 2, "○←", 0},      // other controls are glyphs
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    pc::int10_set_cursor_pos(static_cast<std::uint8_t>(c.start_row), static_cast<std::uint8_t>(c.start_col));
    teletype(c.text, 0x1E);
    const pc::CursorState cur = pc::cursor();
    EXPECT_EQ(cur.row, c.row) << c.text;
    EXPECT_EQ(cur.col, c.col) << c.text;
    EXPECT_EQ(pc::row_text(c.start_row), c.row_text) << c.text;
    EXPECT_EQ(pc::beep_count(), c.beeps) << c.text;
  }
}

TEST(Video, TeletypeStoresTheAttributeInBl) {
  pc::boot_virtual();
  teletype("a", 0x4E);
  EXPECT_EQ(pc::cell(0, 0).attr, 0x4E);
  EXPECT_EQ(pc::cell(0, 1).attr, 0x07);
}

TEST(Video, TeletypeWrapsAfterColumn80) {
  pc::boot_virtual();
  pc::int10_set_cursor_pos(2, 78);
  teletype("xyz");
  EXPECT_EQ(pc::cell(2, 78).ch, 'x');
  EXPECT_EQ(pc::cell(2, 79).ch, 'y');
  EXPECT_EQ(pc::cell(3, 0).ch, 'z');
  EXPECT_EQ(pc::cursor().row, 3);
  EXPECT_EQ(pc::cursor().col, 1);
}

TEST(Video, PastRow25TheWholeScreenScrollsUp) {
  struct Case {
    std::string text;  // written at row 24, column 0
    std::string row23, row24;
    int col;
    std::uint8_t fill;  // of the cell under the cursor when the row ran out
  };
  const Case cases[] = {
      {"last\n", "last", "", 4, 0x5A},
      {"last\r\nnew", "last", "new", 3, 0x07},
      {std::string(80, '=') + "w", std::string(80, '='), "w", 1, 0x07},
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    fill_pattern();
    for (int col = 0; col < pc::kCols; ++col) pc::set_cell(24, col, pc::Cell{' ', 0x5A});
    pc::int10_set_cursor_pos(24, 0);
    teletype(c.text, 0x07);
    EXPECT_EQ(pc::row_text(0), std::string(80, 'B')) << "row 0 gone";
    EXPECT_EQ(pc::row_text(23), c.row23);
    EXPECT_EQ(pc::row_text(24), c.row24);
    EXPECT_EQ(pc::cursor().row, 24);
    EXPECT_EQ(pc::cursor().col, c.col);
    // the new row is blank in the attribute the cursor's cell had
    EXPECT_EQ(pc::cell(24, 79).attr, c.fill);
  }
}

TEST(Video, CursorPositionAndShapeReadBack) {
  struct Case {
    std::uint8_t row, col, start, end;
  };
  const Case cases[] = {{0, 0, 6, 7}, {22, 5, 12, 13}, {24, 79, 15, 15}, {10, 40, 0x20, 7}};
  pc::boot_virtual();
  for (const Case& c : cases) {
    pc::int10_set_cursor_pos(c.row, c.col);
    pc::int10_set_cursor_type(c.start, c.end);
    const pc::CursorInfo info = pc::int10_read_cursor();
    EXPECT_EQ(info.row, c.row);
    EXPECT_EQ(info.col, c.col);
    EXPECT_EQ(info.start_line, c.start);
    EXPECT_EQ(info.end_line, c.end);
    EXPECT_EQ(pc::cursor().start_line, c.start);
  }
}

TEST(Video, ScreenTextShowsCodePage437) {
  pc::boot_virtual();
  const std::uint8_t bytes[] = {0x01, 0x03, 0x7F, 0xB0, 0xC4, 0xDB, 0xE1, 0x00, 'z'};
  for (std::uint8_t b : bytes) pc::int10_teletype(b, 0x07);
  EXPECT_EQ(pc::row_text(0), "☺♥⌂░─█ß z");
  const std::string screen = pc::screen_text();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "☺♥⌂░─█ß z");
}

TEST(Video, ChangesMoveTheScreenGeneration) {
  pc::boot_virtual();
  std::uint32_t g = pc::screen_generation();
  pc::int10_teletype('a', 0x07);
  EXPECT_NE(pc::screen_generation(), g);
  g = pc::screen_generation();
  pc::int10_set_cursor_pos(3, 3);
  EXPECT_NE(pc::screen_generation(), g);
  g = pc::screen_generation();
  pc::int10_read_cursor();
  EXPECT_EQ(pc::screen_generation(), g);
}

}  // namespace

namespace {

// Write character and attribute: control bytes are glyphs, nothing moves,
// nothing scrolls or rings; a run goes on into the next row and stops at
// the end of the screen.
TEST(Video, WriteCharAndAttributeShowsEveryByteInPlace) {
  struct Case {
    int row, col;
    std::uint8_t ch;
    std::uint16_t count;
    int last_row, last_col;  // the last cell written
  };
  const Case cases[] = {
      {23, 10, '\n', 6, 23, 15}, {23, 10, '\r', 6, 23, 15}, {23, 10, '\b', 6, 23, 15}, {23, 10, '\a', 6, 23, 15},
      {23, 10, '\t', 6, 23, 15}, {23, 10, 0x1B, 6, 23, 15}, {0, 78, 'x', 4, 1, 1},     {24, 78, 'y', 9, 24, 79},
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    fill_pattern();
    const std::string before = pc::screen_text();
    pc::int10_set_cursor_pos(static_cast<std::uint8_t>(c.row), static_cast<std::uint8_t>(c.col));
    pc::int10_write_char_attr(c.ch, 0x70, c.count);
    const pc::CursorState cur = pc::cursor();
    EXPECT_EQ(cur.row, c.row);
    EXPECT_EQ(cur.col, c.col);
    EXPECT_EQ(pc::beep_count(), 0);
    int written = 0;
    for (int r = 0; r < pc::kRows; ++r) {
      for (int col = 0; col < pc::kCols; ++col) {
        const int index = r * pc::kCols + col;
        const bool inside = index >= c.row * pc::kCols + c.col && index <= c.last_row * pc::kCols + c.last_col;
        const pc::Cell cell = pc::cell(r, col);
        if (inside) {
          ++written;
          EXPECT_EQ(cell.ch, c.ch) << r << "," << col;
          EXPECT_EQ(cell.attr, 0x70);
        } else {
          EXPECT_EQ(cell.ch, 'A' + r) << r << "," << col;
          EXPECT_EQ(cell.attr, col);
        }
      }
    }
    EXPECT_EQ(written, std::min<int>(c.count, (pc::kRows * pc::kCols) - (c.row * pc::kCols + c.col)));
  }
}

}  // namespace
