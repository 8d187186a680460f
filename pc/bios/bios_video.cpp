// The 80 x 25 cell screen, page 0, and the INT 10h services on it.
#include <algorithm>
#include <array>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct Screen {
  std::array<std::array<Cell, kCols>, kRows> cells{};
  int row = 0, col = 0;
  std::uint8_t start_line = 6, end_line = 7;
  std::uint32_t generation = 0;
};

Screen screen;

void blank(int top, int left, int bottom, int right, std::uint8_t attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) screen.cells[r][c] = Cell{' ', attr};
}

// Rows of the rectangle move by `lines` (up when positive); the rows left
// behind get blanks in the fill attribute. lines 0 or the height or more
// blanks the rectangle, as the BIOS does.
void scroll(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int n = lines < 0 ? -lines : lines;
  if (n == 0 || n >= height) {
    blank(top, left, bottom, right, attr);
  } else if (lines > 0) {
    for (int r = top; r + n <= bottom; ++r)
      for (int c = left; c <= right; ++c) screen.cells[r][c] = screen.cells[r + n][c];
    blank(bottom - n + 1, left, bottom, right, attr);
  } else {
    for (int r = bottom; r - n >= top; --r)
      for (int c = left; c <= right; ++c) screen.cells[r][c] = screen.cells[r - n][c];
    blank(top, left, top + n - 1, right, attr);
  }
  screen_changed();
}

// A row past the last scrolls the whole screen; the new row takes the
// attribute of the cell at the cursor, as the BIOS teletype does.
void line_feed() {
  if (screen.row < kRows - 1) {
    ++screen.row;
  } else {
    scroll(1, screen.cells[kRows - 1][screen.col].attr, 0, 0, kRows - 1, kCols - 1);
  }
}

}  // namespace

void screen_changed() { ++screen.generation; }

void video_reset() { screen = Screen{}; }

void video_put(std::uint8_t ch, int attr) {
  switch (ch) {
    case 0x07: bios_beep(); return;
    case 0x08:
      if (screen.col > 0) --screen.col;
      break;
    case 0x0D: screen.col = 0; break;
    case 0x0A: line_feed(); break;
    default: {
      Cell& cell = screen.cells[screen.row][screen.col];
      cell.ch = ch;
      if (attr >= 0) cell.attr = static_cast<std::uint8_t>(attr);
      if (++screen.col == kCols) {
        screen.col = 0;
        line_feed();
      }
      break;
    }
  }
  screen_changed();
}

void video_clear_all() {
  blank(0, 0, kRows - 1, kCols - 1, 0x07);
  screen.row = screen.col = 0;
  screen_changed();
}

void int10_set_cursor_type(std::uint8_t start_line, std::uint8_t end_line) {
  screen.start_line = start_line;
  screen.end_line = end_line;
  screen_changed();
}

// A position off the screen is held at its edge, so that later output
// stays inside the cells.
void int10_set_cursor_pos(std::uint8_t row, std::uint8_t col) {
  screen.row = std::min<int>(row, kRows - 1);
  screen.col = std::min<int>(col, kCols - 1);
  screen_changed();
}

CursorInfo int10_read_cursor() {
  return CursorInfo{static_cast<std::uint8_t>(screen.row), static_cast<std::uint8_t>(screen.col), screen.start_line,
                    screen.end_line};
}

void int10_scroll_up(std::uint8_t lines, std::uint8_t fill_attr, std::uint8_t top, std::uint8_t left,
                     std::uint8_t bottom, std::uint8_t right) {
  scroll(lines, fill_attr, top, left, bottom, right);
}

void int10_scroll_down(std::uint8_t lines, std::uint8_t fill_attr, std::uint8_t top, std::uint8_t left,
                       std::uint8_t bottom, std::uint8_t right) {
  scroll(-static_cast<int>(lines), fill_attr, top, left, bottom, right);
}

void int10_teletype(std::uint8_t ch, std::uint8_t attr) { video_put(ch, attr); }

Cell cell(int row, int col) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return Cell{};
  return screen.cells[row][col];
}

void set_cell(int row, int col, Cell c) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  screen.cells[row][col] = c;
  screen_changed();
}

std::string row_text(int row) {
  std::string text;
  if (row < 0 || row >= kRows) return text;
  for (const Cell& c : screen.cells[row]) text += cp437_utf8(c.ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string screen_text() {
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    text += row_text(r);
    text += '\n';
  }
  return text;
}

CursorState cursor() { return CursorState{screen.row, screen.col, screen.start_line, screen.end_line}; }

std::uint32_t screen_generation() { return screen.generation; }

}  // namespace pc
