// The emulated PC as the program sees it: I/O ports, the interrupt flag, and
// the BIOS and DOS services it calls. The program reaches the host through
// nothing else (plus the C/C++ library for memory and formatting).
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace pc {

// ---- I/O bus ------------------------------------------------------------
// 0x40/0x43 reach the 8253, 0x378-0x37A the printer port; an unmapped port
// reads 0xFF and ignores writes. Every access costs the CPU a fixed time.
std::uint8_t in(std::uint16_t port);
void out(std::uint16_t port, std::uint8_t value);
// A modem's edge wait, access for access: repeats { v = in(port); if
// ((v XOR reference) AND mask) is non-zero, latch and read counter 0 (out
// 0x43 0x00, in 0x40 twice) and return that count; else latch and read
// counter 0, and if the count has reached `target` (count - target, as a
// signed 16-bit number, negative) return `target` }. The same moments, the
// same reads and the same result as that loop written out; only stretches
// in which nothing can change are counted instead of made one by one.
std::uint16_t in_wait_edge(std::uint16_t port, std::uint8_t mask, std::uint8_t reference, std::uint16_t target);

// ---- Interrupt flag ------------------------------------------------------
void cli();
void sti();
bool interrupts_enabled();

// ---- BIOS ----------------------------------------------------------------
// INT 8 called from software: the BIOS timer handler (tick + 1, midnight).
void int8();

// INT 10h, page 0. Rows and columns from 0.
void int10_set_cursor_type(std::uint8_t start_line, std::uint8_t end_line);  // 01h
void int10_set_cursor_pos(std::uint8_t row, std::uint8_t col);               // 02h
struct CursorInfo {
  std::uint8_t row, col;              // DH, DL
  std::uint8_t start_line, end_line;  // CH, CL
};
CursorInfo int10_read_cursor();  // 03h
// 06h / 07h: lines 0 blanks the rectangle.
void int10_scroll_up(std::uint8_t lines, std::uint8_t fill_attr, std::uint8_t top, std::uint8_t left,
                     std::uint8_t bottom, std::uint8_t right);
void int10_scroll_down(std::uint8_t lines, std::uint8_t fill_attr, std::uint8_t top, std::uint8_t left,
                       std::uint8_t bottom, std::uint8_t right);
void int10_teletype(std::uint8_t ch, std::uint8_t attr);  // 0Eh
// 08h: character (low byte) and attribute (high byte) at the cursor.
std::uint16_t int10_read_char_attr();
// 09h: `count` cells from the cursor on get the character and attribute,
// every byte shown as its glyph; the cursor does not move.
void int10_write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count);

// INT 15h/86h: waits `ms` milliseconds (CX:DX microseconds on the BIOS).
// Timer interrupts and keys are served meanwhile.
void int15_wait_ms(std::uint32_t ms);

// INT 16h/00: waits for and returns the next key (scan code high, character low).
std::uint16_t int16_read_key();

// INT 1Ah/00: tick count (CX:DX as one value); sets midnight to the flag
// (AL) and clears it.
struct TickCount {
  std::uint32_t ticks;
  bool midnight;
};
TickCount int1a_read_ticks();

// ---- DOS -----------------------------------------------------------------
void dos_console_out(std::uint8_t ch);  // INT 21h/06h; also ESC [2J
bool dos_key_waiting();                 // INT 21h/0Bh

// DOS files. Names are found without regard to case (exact match first,
// else the first in sorted order). Mode "r" reads as text (CR LF and LF
// alike give LF); "w" creates or replaces; "rb"/"wb"/"a" as in C.
// Returns nullptr when the file cannot be opened.
std::FILE* dos_fopen(const char* name, const char* mode);
// The host path that dos_fopen opens for a name: each component found as
// above, "\\" taken as "/"; a name that finds nothing comes back as written.
std::string dos_resolve(const char* name);

// ---- C library services that depend on the clock --------------------------
std::time_t calendar_now();             // time()
std::tm calendar_local(std::time_t t);  // localtime()
int random15();                         // rand(): 0..32767

// ---- Devices -------------------------------------------------------------
// The oldest device message not yet shown (see device_message in
// port_device.h); false when there is none.
bool device_message_take(std::string& text);

// A signal has asked the program to end (on the host: SIGINT, SIGTERM or
// SIGHUP); the next key test or wait ends it. For a loop that runs with
// interrupts off and tests no key, so that it can stop early.
bool end_requested();

// Ends the program with the given status (0..255 after masking). Unwinds
// to the entry point, which restores the host terminal.
[[noreturn]] void exit_program(int status);

}  // namespace pc
