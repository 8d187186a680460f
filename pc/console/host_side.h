// What the pieces of the host console offer one another: the key reader
// both consoles share (so a terminal and a headless run decode alike), the
// two consoles, and the signal handling of host_console.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "pc/console/host_console.h"
#include "pc/console/key_decode.h"

namespace pc {

// ---- console_input.cpp: bytes from a descriptor to the BIOS buffer --------
struct KeyInput {
  int fd = -1;
  bool ended = false;  // end of file or a read error
  KeyDecoder decoder;
  std::int64_t last_byte_ns = 0;  // when the pending sequence last grew
  std::int64_t last_poll_ns = 0;  // when the descriptor was last looked at
  // Codes waiting for room in the 15-key BIOS buffer, so that pasted text
  // is not lost: the descriptor is read only while this has room.
  std::array<std::uint16_t, 64> queue{};
  int queue_head = 0, queue_count = 0;
  // Keys stay here, in order, while set: the terminal is too small to
  // show what they would do.
  bool held = false;
};

void key_input_start(KeyInput& input, int fd);
// Moves decoded keys into the BIOS buffer, waiting at most timeout_ms for
// input (or for one of `wake` to become readable). Returns early on a
// signal.
void key_input_poll(KeyInput& input, int timeout_ms, std::span<const int> wake);

// ---- terminal.cpp, headless.cpp ---------------------------------------------
// nullptr with the reason in *error.
HostConsole* make_terminal_console(int rows_used, std::string* error);
HostConsole* make_headless_console();
// After a fatal signal: the terminal's modes back, async-signal-safe.
void terminal_restore_from_signal();

// ---- host_console.cpp ---------------------------------------------------------
// Acts on the signals received since the last call: writes the dump, or
// ends the program (pc::exit_program) after SIGINT, SIGTERM or SIGHUP.
void console_handle_signals();
// Only the dump asked for, if any (safe from inside a busy program).
void console_serve_dump();

}  // namespace pc
