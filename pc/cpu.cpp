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

void cpu_reset() { cpu = Cpu{}; }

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
