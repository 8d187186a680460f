// The screen operations on INT 10h, the keyboard on the DOS key test and
// INT 16h, the delay on INT 15h.
#include "vektest/vt_screen.h"

#include "pc/pc.h"

namespace {

constexpr std::uint8_t kNormal = 0x07;

}  // namespace

void vt_clear() {
  pc::int10_scroll_up(0, kNormal, 0, 0, 24, 79);
  pc::int10_set_cursor_pos(0, 0);
}

void vt_goto(int col, int row) {
  pc::int10_set_cursor_pos(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(col - 1));
}

void vt_puts(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) pc::int10_teletype(static_cast<std::uint8_t>(*p), kNormal);
}

void vt_cells(int col, int row, const char* text, int width, std::uint8_t attr) {
  int i = 0;
  for (; i < width && text[i] != '\0'; ++i) {
    vt_goto(col + i, row);
    pc::int10_write_char_attr(static_cast<std::uint8_t>(text[i]), attr, 1);
  }
  if (i < width) {
    vt_goto(col + i, row);
    pc::int10_write_char_attr(' ', attr, static_cast<std::uint16_t>(width - i));
  }
}

void vt_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
  pc::int10_set_cursor_type(start_line, end_line);
}

bool vt_key_waiting() { return pc::dos_key_waiting(); }

std::uint16_t vt_read_key() { return pc::int16_read_key(); }

void vt_wait_ms(std::uint32_t ms) { pc::int15_wait_ms(ms); }
