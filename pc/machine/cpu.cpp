// The interrupt flag and timer interrupt 0. The 8253 raises IRQ 0 once per
// 65536 input clocks; with the flag clear a PC holds one request and loses
// the rest, which is what the program's clock catch-up compensates.
#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr Clocks kTimerPeriod = 65536;

struct Cpu {
  bool interrupts = true;  // as DOS leaves it
  bool pending = false;
  Clocks next_irq = kTimerPeriod;
};

Cpu cpu;

}  // namespace

// The host clock's timeline does not start at 0; the phase of IRQ 0 is
// that of a counter started at 0.
void cpu_reset(Clocks start) {
  cpu = Cpu{};
  cpu.next_irq = (start / kTimerPeriod + 1) * kTimerPeriod;
}

Clocks next_timer_irq() { return cpu.next_irq; }

void timer_catch_up(Clocks t) {
  while (cpu.next_irq <= t) {
    cpu.next_irq += kTimerPeriod;
    if (cpu.interrupts) {
      bios_timer_handler();
    } else {
      cpu.pending = true;
    }
  }
}

void cli() {
  if (!cpu.interrupts) return;
  now();  // requests up to here still find the flag set
  cpu.interrupts = false;
  clock().interrupts_changed(false);
}

void sti() {
  if (cpu.interrupts) return;
  clock().interrupts_changed(true);
  now();  // the clock may have jumped: those requests come while still masked
  cpu.interrupts = true;
  if (cpu.pending) {
    cpu.pending = false;
    bios_timer_handler();
  }
}

bool interrupts_enabled() { return cpu.interrupts; }

}  // namespace pc
