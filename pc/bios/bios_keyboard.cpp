// The BIOS keyboard buffer (15 keys) and INT 16h/00.
#include <array>
#include <string>

#include "pc/board.h"
#include "pc/console/host_console.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct KeyBuffer {
  std::array<std::uint16_t, kKeyBufferSize> codes{};
  int head = 0, count = 0;
  std::uint32_t drawn_generation = 0;  // screen the console last drew
  std::string screen_at_wait;          // when a key read last had to wait
};

KeyBuffer keys;

std::uint16_t pop_key() {
  const std::uint16_t code = keys.codes[keys.head];
  keys.head = (keys.head + 1) % kKeyBufferSize;
  --keys.count;
  return code;
}

}  // namespace

void keyboard_reset() { keys = KeyBuffer{}; }

bool key_buffer_push(std::uint16_t code) {
  if (keys.count == kKeyBufferSize) return false;
  keys.codes[(keys.head + keys.count) % kKeyBufferSize] = code;
  ++keys.count;
  return true;
}

int key_buffer_count() { return keys.count; }

std::string screen_at_key_wait() { return keys.screen_at_wait; }

void script_key(Clocks at, std::uint16_t code) {
  at_time(at, [code] { key_buffer_push(code); });
}

bool key_waiting_now() { return keys.count > 0; }

// The program has nothing to do until a key comes: show the screen, take
// what the terminal has, and let time pass. On the virtual clock a wait
// that nothing can end stops the machine instead. A program that is busy
// between its key tests only has the console looked at.
bool wait_for_key_step(bool may_idle) {
  if (HostConsole* console = host_console()) {
    if (keys.drawn_generation != screen_generation()) {
      keys.drawn_generation = screen_generation();
      console->refresh();
    }
    console->poll_keys(0, {});
    if (keys.count > 0) return false;
  }
  if (virtual_clock() && !something_can_happen()) throw Halt{};
  if (!may_idle) return false;
  clock().idle();
  now();
  return true;
}

// A blocked read on the virtual clock that only a scheduled moment can end
// lets the time up to that moment pass at once: the program does nothing
// meanwhile, and the timer interrupts are still taken one by one.
std::uint16_t int16_read_key() {
  if (keys.count == 0) keys.screen_at_wait = screen_text();
  for (;;) {
    check_halt();  // also takes what has come due
    if (keys.count > 0) return pop_key();
    if (virtual_clock() && !console_may_bring_key()) {
      const Clocks next = next_scheduled_moment();
      if (next == kNever) throw Halt{};
      const Clocks t = now();
      clock().spend(next > t ? next - t : kIdleStep);
      now();
    } else {
      (void)wait_for_key_step();
    }
  }
}

}  // namespace pc
