// The screen layer on the BIOS and DOS services of the PC.
#include "ui/video.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/log.h"
#include "ui/scrollback.h"

std::int16_t term_col = 1;
std::int16_t term_row = 1;

namespace {

constexpr std::int16_t WINDOW_ROWS = 22;
constexpr std::int16_t SCREEN_COLS = 80;
constexpr int SCREEN_CELLS = 25 * SCREEN_COLS;
constexpr std::uint32_t DAY_TICKS = 0x1800B0;

// The bytes on the window's open row, as term_write gave them, so that the
// row can be written again on another (term_line_aside).
struct OpenLine {
  char bytes[SCREEN_COLS];
  std::uint8_t attrs[SCREEN_COLS];
  int count = 0;
  bool whole = true;  // the row before term_col holds these bytes and nothing else
};
OpenLine open_line;
OpenLine set_aside;
bool writing_kept = false;  // term_raw is writing for term_write

std::int16_t saved_shape;
std::uint16_t saved_position;  // BIOS row high, column low
// Ticks of the days that have passed since start-up; the BIOS count itself
// starts again at 0 every midnight.
std::uint32_t day_offset;

void window_char(std::uint8_t attr, char ch) { pc::int10_teletype(static_cast<std::uint8_t>(ch), attr); }

// The cursor on a cell counted from the top left, 80 to a row.
void cell_cursor(int cell) {
  pc::int10_set_cursor_pos(static_cast<std::uint8_t>(cell / SCREEN_COLS),
                           static_cast<std::uint8_t>(cell % SCREEN_COLS));
}

void scroll_check() {
  if (term_row > WINDOW_ROWS) {
    scrollback_scroll_off();
    scroll_area(1, 0, 0, WINDOW_ROWS - 1, SCREEN_COLS - 1, static_cast<std::uint8_t>(Settings.normal));
    term_row = WINDOW_ROWS;
  }
}

}  // namespace

void term_raw(std::uint8_t attr, const char* text, std::uint16_t length) {
  scrollback_live_begin();
  std::uint16_t i = 0;
  while (i < length) {
    set_cursor(term_col, term_row);
    std::int16_t c = term_col;
    if (c == 1) open_line = OpenLine{};
    while (c <= SCREEN_COLS && i < length && text[i] != '\n') {
      char ch = text[i++];
      if (writing_kept && open_line.count < SCREEN_COLS) {
        open_line.bytes[open_line.count] = ch;
        open_line.attrs[open_line.count++] = attr;
      } else {
        open_line.whole = false;
      }
      if (ch == '\t') {
        do {
          window_char(attr, ' ');
          ++c;
        } while (c % 8 != 0 && c <= SCREEN_COLS);
      } else if (ch == '\x1b') {
        window_char(attr, ' ');
        ++c;
      } else {
        window_char(attr, ch);
        ++c;
      }
    }
    scrollback_written(term_row, term_col, c);
    term_col = c;
    // A full row ends the line by itself; a LF right after it is a line of
    // its own, taken on the next round.
    bool lf_next = c <= SCREEN_COLS && i < length && text[i] == '\n';
    if (c > SCREEN_COLS || lf_next) {
      term_col = 1;
      ++term_row;
      open_line = OpenLine{};
    }
    scroll_check();
    if (lf_next) ++i;
  }
  scrollback_live_end();
}

void term_write(std::uint8_t attr, const char* text, std::uint16_t length) {
  capture_write(text, length);
  log_write(text, length);
  scrollback_keep(true);
  writing_kept = true;
  term_raw(attr, text, length);
  writing_kept = false;
  scrollback_keep(false);
}

void term_text(std::uint8_t attr, const char* text) {
  // Gathered first so that the capture sees the text as one piece, and so
  // flushes its buffer at the same moment as for the text without bells.
  std::string kept;
  bool bell = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\a')
      bell = true;
    else
      kept += *p;
  }
  if (bell) alert();
  for (std::size_t done = 0; done < kept.size();) {
    auto piece = static_cast<std::uint16_t>(kept.size() - done > 0xFFFF ? 0xFFFF : kept.size() - done);
    term_write(attr, kept.data() + done, piece);
    done += piece;
  }
}

void term_printf(std::uint8_t attr, const char* format, ...) {
  char buffer[1000];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);  // a longer text is cut at 999
  va_end(args);
  term_text(attr, buffer);
}

void term_puts(std::uint8_t attr, const char* text) {
  term_raw(attr, text, static_cast<std::uint16_t>(std::strlen(text)));
}

void term_newline() {
  scrollback_live_begin();
  if (term_col != 1) {
    ++term_row;
    term_col = 1;
    open_line = OpenLine{};
    capture_write("\n", 1);
    log_write("\n", 1);
  }
  scroll_check();
  scrollback_live_end();
}

void term_line_aside() {
  set_aside = OpenLine{};
  if (term_col == 1 || !open_line.whole) {
    term_newline();
    return;
  }
  scrollback_live_begin();
  set_aside = open_line;
  open_line = OpenLine{};
  scroll_area(0, static_cast<std::int16_t>(term_row - 1), 0, static_cast<std::int16_t>(term_row - 1),
              static_cast<std::int16_t>(term_col - 2), static_cast<std::uint8_t>(Settings.normal));
  term_col = 1;
  capture_write("\n", 1);
  log_write("\n", 1);
  scrollback_live_end();
}

void term_line_back() {
  const OpenLine line = set_aside;
  set_aside = OpenLine{};
  term_newline();
  // One write for each run of one attribute, as the pieces first came.
  for (int from = 0; from < line.count;) {
    int to = from + 1;
    while (to < line.count && line.attrs[to] == line.attrs[from]) ++to;
    term_write(line.attrs[from], line.bytes + from, static_cast<std::uint16_t>(to - from));
    from = to;
  }
}

void term_clear() {
  scrollback_live_begin();
  scrollback_window_cleared();
  scroll_area(0, 0, 0, WINDOW_ROWS - 1, SCREEN_COLS - 1, 0x07);
  term_col = 1;
  term_row = 1;
  open_line = OpenLine{};
  scrollback_live_end();
}

void term_goto(std::int16_t col, std::int16_t row) {
  term_col = col;
  term_row = row;
  open_line = OpenLine{};
  open_line.whole = col == 1;
}

void term_title(std::int16_t row, const char* text) {
  auto half = static_cast<std::int16_t>(std::strlen(text) / 2);
  // A title as wide as the screen starts at column 1 rather than off it.
  auto col = static_cast<std::int16_t>(40 - half);
  term_goto(col < 1 ? std::int16_t{1} : col, row);
  term_puts(static_cast<std::uint8_t>(Settings.inverse), text);
}

// Cell by cell rather than through the teletype: a field may hold bytes from
// the air (a call sign), and a CR, LF, BS or BEL among them must show as its
// glyph instead of moving the cursor, scrolling the screen or ringing. The
// cursor ends after the field, where the teletype would have left it.
void put_field(std::int16_t col, std::int16_t row, std::uint16_t width, std::uint8_t attr, const char* text) {
  int cell = (row - 1) * SCREEN_COLS + (col - 1);
  if (cell < 0 || cell >= SCREEN_CELLS) return;
  for (std::uint16_t i = 0; i < width && cell < SCREEN_CELLS; ++i, ++cell) {
    cell_cursor(cell);
    if (*text == '\0' || *text == '\x1b') {
      pc::int10_write_char_attr(' ', attr, 1);
    } else {
      pc::int10_write_char_attr(static_cast<std::uint8_t>(*text), attr, 1);
      ++text;
    }
  }
  cell_cursor(cell < SCREEN_CELLS ? cell : SCREEN_CELLS - 1);
}

void clear_field(std::int16_t row, std::int16_t first_col, std::int16_t last_col) {
  put_field(first_col, row, static_cast<std::uint16_t>(last_col - first_col + 1), 0x07, "");
}

void set_cursor(std::int16_t col, std::int16_t row) {
  pc::int10_set_cursor_pos(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(col - 1));
}

void save_cursor() {
  pc::CursorInfo info = pc::int10_read_cursor();
  saved_position = static_cast<std::uint16_t>(info.row << 8 | info.col);
}

void restore_cursor() {
  pc::int10_set_cursor_pos(static_cast<std::uint8_t>(saved_position >> 8),
                           static_cast<std::uint8_t>(saved_position & 0xFF));
}

std::int16_t get_cursor_shape() {
  pc::CursorInfo info = pc::int10_read_cursor();
  return static_cast<std::int16_t>(info.start_line * 16 + info.end_line);
}

void set_cursor_shape(std::int16_t packed) {
  set_cursor_lines(static_cast<std::int16_t>(packed >> 4), static_cast<std::int16_t>(packed & 15));
}

void set_cursor_lines(std::int16_t start, std::int16_t end) {
  pc::int10_set_cursor_type(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(end));
}

void cursor_idle() { set_cursor_lines(15, 15); }
void cursor_typing() { set_cursor_lines(12, 13); }

void scroll_area(std::int16_t lines, std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
                 std::uint8_t fill_attr) {
  auto t = static_cast<std::uint8_t>(top), l = static_cast<std::uint8_t>(left);
  auto b = static_cast<std::uint8_t>(bottom), r = static_cast<std::uint8_t>(right);
  if (lines > 0)
    pc::int10_scroll_up(static_cast<std::uint8_t>(lines), fill_attr, t, l, b, r);
  else
    pc::int10_scroll_down(static_cast<std::uint8_t>(-lines), fill_attr, t, l, b, r);
}

void video_init() {
  saved_shape = get_cursor_shape();
  cursor_idle();
  Settings.normal = 0x07;
  Settings.bright = 0x07;
  Settings.inverse = 0x70;
  Settings.status = 0x70;
  Settings.message = 0x70;
  term_col = 1;
  term_row = 1;
  open_line = OpenLine{};
}

void video_reset() {
  term_col = 1;
  term_row = 1;
  open_line = OpenLine{};
  set_aside = OpenLine{};
  writing_kept = false;
  saved_shape = 0;
  saved_position = 0;
  day_offset = 0;
}

void video_restore() {
  term_clear();
  set_cursor_shape(saved_shape);
}

std::uint32_t read_ticks() {
  pc::TickCount count = pc::int1a_read_ticks();
  if (count.midnight) day_offset += DAY_TICKS;
  return count.ticks + day_offset;
}

std::uint16_t read_key() { return pc::int16_read_key(); }

void alert() {
  if (Settings.sound != 0) console_puts("\a \a");
}

void console_out(char ch) { pc::dos_console_out(static_cast<std::uint8_t>(ch)); }

void console_puts(const char* text) {
  while (*text != '\0') console_out(*text++);
}

int key_waiting() { return pc::dos_key_waiting() ? 1 : 0; }
