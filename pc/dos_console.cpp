// DOS console output (INT 21h/06) and the key test (INT 21h/0Bh). Of the
// ANSI driver's sequences only erase-display ESC [2J is understood.
#include <array>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr std::array<std::uint8_t, 4> kEraseDisplay = {0x1B, '[', '2', 'J'};

struct DosConsole {
  std::size_t matched = 0;  // bytes of kEraseDisplay seen so far
  // The counter was read since the last key test: the program is timing
  // itself between its key tests (a square wave, say) and a test that
  // finds no key must not stand for an idle user's pause.
  bool counter_used = false;
};

DosConsole console;

}  // namespace

void dos_console_reset() { console = DosConsole{}; }

void dos_console_out(std::uint8_t ch) {
  if (ch == kEraseDisplay[console.matched]) {
    if (++console.matched == kEraseDisplay.size()) {
      console.matched = 0;
      video_clear_all();
    }
    return;
  }
  // A broken sequence is shown as the characters it was made of.
  for (std::size_t i = 0; i < console.matched; ++i) video_put(kEraseDisplay[i], -1);
  console.matched = 0;
  if (ch == kEraseDisplay[0]) {
    console.matched = 1;
    return;
  }
  video_put(ch, -1);
}

void note_counter_access() { console.counter_used = true; }

bool dos_key_waiting() {
  check_halt();
  const bool may_idle = !console.counter_used;
  console.counter_used = false;
  if (key_waiting_now()) return true;
  wait_for_key_step(may_idle);
  return key_waiting_now();
}

}  // namespace pc
