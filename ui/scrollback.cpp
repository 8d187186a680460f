// The history is a ring of window lines; while the view stands back, the live
// window is kept aside and put back on the screen for each writer, so that
// the window code itself never knows about the view.
#include "ui/scrollback.h"

#include <array>
#include <cstdio>

#include "config/settings.h"
#include "pc/pc.h"
#include "ui/keys.h"
#include "ui/text_file.h"
#include "ui/video.h"

namespace {

constexpr int ROWS = 22;  // the window
constexpr int COLS = 80;
constexpr char MARK[] = "\x18";  // an arrow up in code page 437

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
};
using Line = std::array<Cell, COLS>;

struct Scrollback {
  std::array<Line, SCROLLBACK_LINES> history;  // a ring, oldest at `first`
  int first = 0;
  int count = 0;
  int offset = 0;               // lines the view stands back; 0 = live
  std::array<Line, ROWS> live;  // the live window while the view is shown
  // Rows holding the conversation's text, and its cells on them; a pop-up's
  // own text on such a row is not kept.
  std::array<bool, ROWS> kept{};
  std::array<std::array<bool, COLS>, ROWS> kept_cells{};
  bool keeping = false;
  int depth = 0;         // of nested live_begin
  bool swapped = false;  // the live window is on the screen for a writer
};

Scrollback sb;

struct Place {
  std::uint8_t row, col;
};

Place cursor_now() {
  pc::CursorInfo info = pc::int10_read_cursor();
  return {info.row, info.col};
}

void cursor_to(Place p) { pc::int10_set_cursor_pos(p.row, p.col); }

// Window row r (0-based) as it stands on the screen, and written back.
void read_row(int r, Line& line) {
  for (int c = 0; c < COLS; ++c) {
    pc::int10_set_cursor_pos(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c));
    const std::uint16_t cell = pc::int10_read_char_attr();
    line[static_cast<std::size_t>(c)] = {static_cast<std::uint8_t>(cell & 0xFF), static_cast<std::uint8_t>(cell >> 8)};
  }
}

void write_row(int r, const Line& line) {
  for (int c = 0; c < COLS; ++c) {
    pc::int10_set_cursor_pos(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c));
    const Cell& cell = line[static_cast<std::size_t>(c)];
    pc::int10_write_char_attr(cell.ch, cell.attr, 1);
  }
}

const Line& history_line(int i) { return sb.history[static_cast<std::size_t>((sb.first + i) % SCROLLBACK_LINES)]; }

// A window row as kept: the conversation's cells, blanks elsewhere.
Line kept_line(int r) {
  Line line;
  read_row(r, line);
  const auto& cells = sb.kept_cells[static_cast<std::size_t>(r)];
  for (std::size_t c = 0; c < COLS; ++c)
    if (!cells[c]) line[c] = {' ', 0x07};
  return line;
}

void push_line(const Line& line) {
  if (sb.count < SCROLLBACK_LINES) {
    sb.history[static_cast<std::size_t>((sb.first + sb.count) % SCROLLBACK_LINES)] = line;
    ++sb.count;
  } else {
    sb.history[static_cast<std::size_t>(sb.first)] = line;  // the oldest goes
    sb.first = (sb.first + 1) % SCROLLBACK_LINES;
  }
  // The view stands still over the lines it shows, as long as they are kept.
  if (sb.offset > 0 && sb.offset < sb.count) ++sb.offset;
}

// Window row r of the screen shows line count - offset + r of the history
// followed by the live window.
void draw_view() {
  const Place at = cursor_now();
  for (int r = 0; r < ROWS; ++r) {
    const int v = sb.count - sb.offset + r;
    write_row(r, v < sb.count ? history_line(v) : sb.live[static_cast<std::size_t>(v - sb.count)]);
  }
  cursor_to(at);
}

void draw_mark() {
  const Place at = cursor_now();
  put_field(SCROLLBACK_MARK_COL, 24, 1, static_cast<std::uint8_t>(Settings.status), sb.offset > 0 ? MARK : "");
  cursor_to(at);
}

void move_view(int offset) {
  if (offset > sb.count) offset = sb.count;
  if (offset < 0) offset = 0;
  if (offset == sb.offset) return;
  const Place at = cursor_now();
  if (sb.offset == 0) {
    for (int r = 0; r < ROWS; ++r) read_row(r, sb.live[static_cast<std::size_t>(r)]);
  }
  const bool was_back = sb.offset > 0;
  sb.offset = offset;
  if (offset > 0) {
    draw_view();
  } else if (was_back) {
    for (int r = 0; r < ROWS; ++r) write_row(r, sb.live[static_cast<std::size_t>(r)]);
  }
  cursor_to(at);
  draw_mark();
}

void text_of(const Line& line, char* out) {
  int last = -1;
  for (int c = 0; c < COLS; ++c) {
    char ch = static_cast<char>(line[static_cast<std::size_t>(c)].ch);
    if (ch == '\0') ch = ' ';
    out[c] = ch;
    if (ch != ' ') last = c;
  }
  out[last + 1] = '\0';
}

bool write_history(std::FILE* f) {
  bool ok = true;
  char text[COLS + 1];
  for (int i = 0; i < sb.count; ++i) {
    text_of(history_line(i), text);
    ok = std::fprintf(f, "%s\n", text) >= 0 && ok;
  }
  // The live window after it, up to its last line that holds anything.
  std::array<Line, ROWS> window;
  if (sb.offset > 0) {
    window = sb.live;
  } else {
    const Place at = cursor_now();
    for (int r = 0; r < ROWS; ++r) read_row(r, window[static_cast<std::size_t>(r)]);
    cursor_to(at);
  }
  int rows = ROWS;
  for (; rows > 0; --rows) {
    text_of(window[static_cast<std::size_t>(rows - 1)], text);
    if (text[0] != '\0') break;
  }
  for (int r = 0; r < rows; ++r) {
    text_of(window[static_cast<std::size_t>(r)], text);
    ok = std::fprintf(f, "%s\n", text) >= 0 && ok;
  }
  return ok;
}

}  // namespace

void scrollback_live_begin() {
  if (sb.depth++ > 0 || sb.offset == 0) return;
  const Place at = cursor_now();
  for (int r = 0; r < ROWS; ++r) write_row(r, sb.live[static_cast<std::size_t>(r)]);
  cursor_to(at);
  sb.swapped = true;
}

void scrollback_live_end() {
  if (sb.depth > 0) --sb.depth;
  if (sb.depth > 0 || !sb.swapped) return;
  sb.swapped = false;
  const Place at = cursor_now();
  for (int r = 0; r < ROWS; ++r) read_row(r, sb.live[static_cast<std::size_t>(r)]);
  cursor_to(at);
  draw_view();
}

void scrollback_keep(bool on) { sb.keeping = on; }

void scrollback_written(std::int16_t row, std::int16_t first_col, std::int16_t end_col) {
  if (!sb.keeping || row < 1 || row > ROWS) return;
  const auto r = static_cast<std::size_t>(row - 1);
  sb.kept[r] = true;
  for (int c = first_col; c < end_col && c <= COLS; ++c)
    if (c >= 1) sb.kept_cells[r][static_cast<std::size_t>(c - 1)] = true;
}

void scrollback_scroll_off() {
  if (sb.kept[0]) {
    const Place at = cursor_now();
    const Line line = kept_line(0);
    cursor_to(at);
    push_line(line);
  }
  for (std::size_t r = 0; r + 1 < ROWS; ++r) {
    sb.kept[r] = sb.kept[r + 1];
    sb.kept_cells[r] = sb.kept_cells[r + 1];
  }
  sb.kept[ROWS - 1] = false;
  sb.kept_cells[ROWS - 1].fill(false);
}

void scrollback_window_cleared() {
  const Place at = cursor_now();
  for (int r = 0; r < ROWS; ++r) {
    if (sb.kept[static_cast<std::size_t>(r)]) push_line(kept_line(r));
  }
  cursor_to(at);
  sb.kept.fill(false);
  for (auto& cells : sb.kept_cells) cells.fill(false);
}

int scrollback_key(std::uint16_t code) {
  const ScrollKey* key = scroll_key_of(code);
  if (key == nullptr) {
    scrollback_to_live();
    return 0;
  }
  switch (key->scroll) {
    case Scroll::line_back: move_view(sb.offset + 1); break;
    case Scroll::line_forward: move_view(sb.offset - 1); break;
    case Scroll::page_back: move_view(sb.offset + ROWS); break;
    case Scroll::page_forward: move_view(sb.offset - ROWS); break;
    case Scroll::oldest: move_view(sb.count); break;
    case Scroll::live: move_view(0); break;
  }
  return 1;
}

void scrollback_to_live() { move_view(0); }

int scrollback_offset() { return sb.offset; }
int scrollback_count() { return sb.count; }

void scrollback_write_command() {
  text_file_command("Scrollback file? --> ", "    Scrollback saved to %s", write_history);
}

void scrollback_reset() {
  sb.first = 0;
  sb.count = 0;
  sb.offset = 0;
  sb.kept.fill(false);
  for (auto& cells : sb.kept_cells) cells.fill(false);
  sb.keeping = false;
  sb.depth = 0;
  sb.swapped = false;
}
