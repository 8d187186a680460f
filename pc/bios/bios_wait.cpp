// INT 15h/86h, the BIOS wait, in milliseconds. The program does nothing
// meanwhile; the timer interrupts and the keyboard are served as on a PC,
// so keys typed during the wait are in the buffer afterwards.
#include <poll.h>

#include "pc/board.h"
#include "pc/console/host_console.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr Clocks kClocksPerSecond = 1193182;

}  // namespace

void int15_wait_ms(std::uint32_t ms) {
  check_halt();
  const Clocks length = static_cast<Clocks>(ms) * kClocksPerSecond / 1000;
  // The virtual clock lets the time pass at once; with the flag clear the
  // host clock paces it as a CPU busy in the BIOS.
  if (virtual_clock() || !interrupts_enabled()) {
    clock().spend(length);
    now();
    return;
  }
  const Clocks until = now() + length;
  for (;;) {
    const Clocks t = now();
    if (t >= until) break;
    const int left_ms = static_cast<int>(((until - t) * 1000 + kClocksPerSecond - 1) / kClocksPerSecond);
    if (HostConsole* console = host_console()) {
      console->refresh();
      console->poll_keys(left_ms, {});
    } else {
      (void)poll(nullptr, 0, left_ms);
    }
  }
}

}  // namespace pc
