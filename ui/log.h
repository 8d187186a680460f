// The station log: everything written into the terminal window, and the
// devices' words to the user, one line each after the date and time of its
// start, appended to a file named by the `log` setting (date fields in the
// name start a new file when they change).
#pragma once
#include <cstddef>
#include <cstdint>

// Opens today's file when a log is set; nothing otherwise.
void log_open();
// Window bytes, in order, as capture gets them.
void log_write(const char* bytes, std::uint16_t length);
// A line of its own (a device's word); a line the window left open is
// ended first.
void log_line(const char* text);
// A log file that cannot be opened, a write to it that fails and the first
// good one after that each leave a line for the user ("    Can't open log
// file NAME (REASON)"); the keyboard loop takes it (nullptr when there is
// none) and shows it on the input line. A file that cannot be opened is
// tried again when the date gives another name; lines that fail are lost,
// the file and what it held stay.
const char* log_notice_take();
void log_close();
// The file closed, the line state as before start-up.
void log_reset();
// Whether the file with this device and inode number is the open log.
bool log_holds(std::uint64_t device, std::uint64_t inode);
// The stamp that starts each line for a moment, after the `logtime`
// setting: 2026-12-21T07:40:00 (local) or 2026-12-21T07:40:00Z (UTC).
void log_stamp(std::int64_t seconds, char* out, std::size_t size);
