// DOS console output (INT 21h/06) and the key test (INT 21h/0Bh). Of the
// ANSI driver's sequences only erase-display ESC [2J is understood. The
// console's text is also kept as lines, so that the words of a run that
// failed can stay readable after the host terminal is restored.
#include <array>
#include <deque>
#include <string>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr std::array<std::uint8_t, 4> kEraseDisplay = {0x1B, '[', '2', 'J'};

struct DosConsole {
  std::size_t matched = 0;  // bytes of kEraseDisplay seen so far
  // A key came while the last test slept. The sleep stands for the many
  // empty tests a PC would have made meanwhile, with the program's work
  // between them, so that key is seen from the second test after it: a
  // loop may test once more before its work (the keyboard loop's key reads
  // end with a test and its wait starts with one), and however fast keys
  // come, the program still gets its turn.
  bool key_came_asleep = false;
  // The bytes written since boot or the last erase-display: whole lines,
  // the one being written, and where the cursor was left, so that output
  // placed elsewhere starts a line of its own.
  std::deque<std::string> lines;
  std::string line;
  std::size_t col = 0;
  int next_row = -1, next_col = -1;
  std::string before_erase;  // the screen the last erase-display wiped
};

DosConsole console;

constexpr std::size_t kKeptLines = 25;
constexpr std::size_t kLongestLine = 2000;

void end_line() {
  const std::size_t last = console.line.find_last_not_of(' ');
  console.line.erase(last == std::string::npos ? 0 : last + 1);
  if (!console.line.empty()) console.lines.push_back(console.line);
  if (console.lines.size() > kKeptLines) console.lines.pop_front();
  console.line.clear();
  console.col = 0;
}

void transcribe(std::uint8_t ch) {
  const CursorState at = cursor();
  if (at.row != console.next_row || at.col != console.next_col) end_line();
  switch (ch) {
    case 0x07: break;
    case 0x08:
      if (console.col > 0) --console.col;
      break;
    case 0x0D: console.col = 0; break;
    case 0x0A: end_line(); break;
    default:
      if (console.col >= kLongestLine) end_line();
      if (console.line.size() <= console.col) console.line.resize(console.col + 1, ' ');
      console.line[console.col++] = static_cast<char>(ch);
      break;
  }
}

std::string as_utf8(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) text += cp437_utf8(static_cast<std::uint8_t>(c));
  return text;
}

void put(std::uint8_t ch) {
  transcribe(ch);
  video_put(ch, -1);
  const CursorState after = cursor();
  console.next_row = after.row;
  console.next_col = after.col;
}

}  // namespace

void dos_console_reset() {
  console = DosConsole{};
  counter_used = false;
}

std::string screen_before_erase() { return console.before_erase; }

std::string console_text() {
  std::string text;
  for (const std::string& l : console.lines) text += as_utf8(l) + "\n";
  const std::size_t last = console.line.find_last_not_of(' ');
  if (last != std::string::npos) text += as_utf8(console.line.substr(0, last + 1)) + "\n";
  return text;
}

void dos_console_out(std::uint8_t ch) {
  if (ch == kEraseDisplay[console.matched]) {
    if (++console.matched == kEraseDisplay.size()) {
      console.matched = 0;
      console.before_erase = screen_text();
      video_clear_all();
      console.lines.clear();
      console.line.clear();
      console.col = 0;
    }
    return;
  }
  // A broken sequence is shown as the characters it was made of.
  for (std::size_t i = 0; i < console.matched; ++i) put(kEraseDisplay[i]);
  console.matched = 0;
  if (ch == kEraseDisplay[0]) {
    console.matched = 1;
    return;
  }
  put(ch);
}

bool dos_key_waiting() {
  check_halt();
  // The counter read since the last test: the program is timing itself
  // between its key tests (a square wave, say), and a test that finds no
  // key must not stand for an idle user's pause.
  const bool may_idle = !counter_used;
  counter_used = false;
  if (console.key_came_asleep) {
    console.key_came_asleep = false;
    return false;
  }
  if (key_waiting_now()) return true;
  if (wait_for_key_step(may_idle)) {
    console.key_came_asleep = key_waiting_now();
    return false;
  }
  return key_waiting_now();
}

}  // namespace pc
