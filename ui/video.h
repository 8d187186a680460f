// The screen layer: window output (rows 1-22), fixed fields, the cursor, and
// the clock, keyboard and sound services. Rows and columns from 1.
#pragma once
#include <cstdint>

extern std::int16_t term_col;  // 1..80
extern std::int16_t term_row;  // 1..22

void term_raw(std::uint8_t attr, const char* text, std::uint16_t length);
void term_write(std::uint8_t attr, const char* text, std::uint16_t length);
void term_text(std::uint8_t attr, const char* text);
void term_printf(std::uint8_t attr, const char* format, ...) __attribute__((format(printf, 2, 3)));
void term_puts(std::uint8_t attr, const char* text);
void term_newline();
void term_clear();
void term_goto(std::int16_t col, std::int16_t row);
void term_title(std::int16_t row, const char* text);
// A line from elsewhere put before the line the window has open, so that
// the open line stays whole: aside ends the open line (capture and log get
// its line end) and takes its text off the row, where the other line then
// starts; back writes that text again after it, where the open line goes on.
// An open line not written through term_write alone is ended as
// term_newline ends it, and nothing comes back.
void term_line_aside();
void term_line_back();

void put_field(std::int16_t col, std::int16_t row, std::uint16_t width, std::uint8_t attr, const char* text);
void clear_field(std::int16_t row, std::int16_t first_col, std::int16_t last_col);
void set_cursor(std::int16_t col, std::int16_t row);
void save_cursor();
void restore_cursor();
std::int16_t get_cursor_shape();
void set_cursor_shape(std::int16_t packed);
void set_cursor_lines(std::int16_t start, std::int16_t end);
void cursor_idle();
void cursor_typing();
// BIOS numbering (from 0); lines > 0 up, < 0 down, 0 blanks.
void scroll_area(std::int16_t lines, std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
                 std::uint8_t fill_attr);

void video_init();
// The window cursor at its start and the saved values 0, as before start-up.
void video_reset();
void video_restore();

// Tick count as one 32-bit value; it goes on counting past midnight (a
// day's ticks are added at each roll-over), so deadlines never stick.
std::uint32_t read_ticks();
std::uint16_t read_key();
void alert();
// A character to the console (INT 21h/06h).
void console_out(char ch);
void console_puts(const char* text);
int key_waiting();
