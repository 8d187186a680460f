// The PC text screen, keyboard and delay as vektest uses them, on the
// BIOS services of the PC. Rows and columns are counted from 1.
#pragma once
#include <cstdint>

void vt_clear();  // blank screen in attribute 7, cursor home
void vt_goto(int col, int row);
void vt_puts(const char* text);  // at the cursor, attribute 7
// A run of `width` cells from (col, row), all in one attribute: the bytes
// of text, each shown as its glyph, then blanks.
void vt_cells(int col, int row, const char* text, int width, std::uint8_t attr);
void vt_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
bool vt_key_waiting();
std::uint16_t vt_read_key();
void vt_wait_ms(std::uint32_t ms);
