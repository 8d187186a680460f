// INT 8 and INT 1Ah/00: the BIOS tick count and its midnight flag.
#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;

struct BiosTimer {
  std::uint32_t ticks = 0;
  bool midnight = false;
};

BiosTimer timer;

}  // namespace

void bios_timer_reset(std::uint32_t ticks) { timer = BiosTimer{ticks % kTicksPerDay, false}; }

void bios_timer_handler() {
  ++timer.ticks;
  if (timer.ticks >= kTicksPerDay) {
    timer.ticks = 0;
    timer.midnight = true;
  }
}

void int8() {
  now();
  bios_timer_handler();
}

// The call costs the CPU time like a port access, so that a program
// waiting on the tick count alone still lets virtual time pass.
TickCount int1a_read_ticks() {
  check_halt();
  clock().spend(kPortAccessCost);
  now();
  const TickCount result{timer.ticks, timer.midnight};
  timer.midnight = false;
  return result;
}

std::uint32_t bios_ticks() {
  now();
  return timer.ticks;
}

void set_bios_ticks(std::uint32_t ticks) { timer.ticks = ticks; }

}  // namespace pc
