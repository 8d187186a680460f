// Setting up the emulated PC, and what tests and the entry point see of it:
// the clock behind it, the devices plugged in, the screen cells and the
// keyboard. The program itself uses only pc.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pc/port_device.h"

namespace pc {

// ---- Booting -------------------------------------------------------------
struct CalendarStart {
  int year = 1993, month = 8, day = 10;   // local date
  int hour = 14, minute = 3, second = 9;  // local time of day
};

// Virtual clock: time advances only by what the program does (a fixed cost
// per port access, an idle step when a key test finds nothing). Resets the
// whole machine: screen blank, cursor 0,0, shape 6/7, keyboard empty, tick
// count from the calendar start's time of day, no device on the port.
void boot_virtual(const CalendarStart& start = {});
// Host clock: monotonic time while the interrupt flag is set; while it is
// clear the CPU counts its own time, never ahead of the host. Tick count and
// calendar from the host's local time.
void boot_host();
bool virtual_clock();

// Fixed CPU cost of one port access, and the idle step of the virtual clock.
inline constexpr Clocks kPortAccessCost = 1;  // about one ISA I/O cycle
inline constexpr Clocks kIdleStep = 1193;     // about 1 ms

// PC time. Reading it also takes the timer interrupts and at_time events
// that have come due, in time order.
Clocks now();
// Host clock: how far PC time is behind host time now (0 on the virtual).
Clocks clock_lag();
// A device or test makes the CPU late by n clocks (on the host clock: the
// PC waits that long).
void stall(Clocks n);

// BIOS tick count and the midnight flag, for tests (not through INT 1Ah).
std::uint32_t bios_ticks();
void set_bios_ticks(std::uint32_t ticks);

// ---- Devices -------------------------------------------------------------
void attach_port_device(PortDevice* device);  // nullptr: nothing plugged in
PortDevice* port_device();
// Every device message since boot, shown or not, one a line; the entry
// point writes them to standard error once the terminal is restored.
void write_device_messages(std::FILE* to);
std::vector<std::string> device_messages();

// ---- Virtual clock scripting ----------------------------------------------
// A key that arrives at a virtual moment (entering the 15-key BIOS buffer;
// dropped when the buffer is full, as on a PC).
void script_key(Clocks at, std::uint16_t code);
// Called on the virtual clock whenever time passes `at`; used by devices and
// tests to act at virtual moments. Returns an id for cancel_event. While
// the action runs now() is `at`; it may schedule further events, push keys
// or stall. (On the host clock events fire when PC time is next read.)
int at_time(Clocks at, std::function<void()> action);
void cancel_event(int id);
// When virtual time passes `limit` the machine stops the program: the next
// key test, port access or INT 1Ah read throws Halt. 0: no limit. (An
// INT 1Ah read costs the CPU as much as a port access.)
struct Halt {};
void set_time_limit(Clocks limit);
// The program waits for a key that will never come (no scripted key left,
// standard input ended and nothing else to do): on the virtual clock this
// throws Halt instead of waiting for ever. "Nothing else" means no at_time
// event pending and no time limit set (with a limit the wait runs on to it).

// What exit_program throws; the entry point catches it.
struct Exit {
  int status;
};

// ---- Screen --------------------------------------------------------------
inline constexpr int kRows = 25, kCols = 80;
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
};
Cell cell(int row, int col);  // from 0
void set_cell(int row, int col, Cell c);
// One row as UTF-8 (code page 437 glyphs), trailing blanks removed.
std::string row_text(int row);
// The whole screen as 25 such lines, each ended by '\n'.
std::string screen_text();
struct CursorState {
  int row, col;
  std::uint8_t start_line, end_line;
};
CursorState cursor();
// Times the speaker (port 0x61) started sounding since boot.
int beep_count();
// Bumped on every change of a cell, the cursor or its shape: the host
// console redraws when it differs from what it last drew.
std::uint32_t screen_generation();
// Code page 437 glyph of a byte as UTF-8 (0x00 and 0x20 give a blank).
const char* cp437_utf8(std::uint8_t ch);
// The same glyph as a Unicode code point.
std::uint32_t cp437_code_point(std::uint8_t ch);

// ---- Keyboard ------------------------------------------------------------
inline constexpr int kKeyBufferSize = 15;
bool key_buffer_push(std::uint16_t code);  // false when full
int key_buffer_count();
// The screen (as screen_text) when INT 16h last had to wait for a key: what
// the user read before pressing it. Empty if it never waited.
std::string screen_at_key_wait();

// ---- DOS console ----------------------------------------------------------
// What the program wrote through the DOS console since boot or its last
// erase-display, as UTF-8 lines (a write placed elsewhere on the screen
// starts a new line; blank lines and trailing blanks left out; the last 25
// lines).
std::string console_text();

// ---- Host side -------------------------------------------------------------
// Where keys and pictures go on the host: the user's terminal (ncurses) or
// headless (keys as bytes on standard input, screen kept in memory).
// Chosen from VEK_SCREEN; VEK_SCREEN_DUMP names the headless dump file.
// Returns false with a message on standard error when it cannot start.
// `rows_used`: the rows the program writes (from the top): a terminal of
// that many lines is large enough, and a smaller one gets a message.
bool start_host_console(int rows_used = kRows);
// Restores the terminal; safe to call twice. After a run that failed (its
// start-up refused, say), the words it wrote to the console stay readable:
// headless, the dump at exit is the screen of the last key wait; either
// way console_text() follows on standard error once the terminal is back.
void stop_host_console(bool failed = false);
// Write the screen as text to the dump file now (headless).
void dump_screen();

}  // namespace pc
