// The one thing that differs between tests and users: where PC time comes
// from. The machine calls these; the virtual and the host clock implement
// them.
#pragma once
#include "pc/port_device.h"

namespace pc {

// While the CPU counts its own time (always on the virtual clock; on the
// host clock while the interrupt flag is clear), PC time is `now`, and a
// spend that leaves it at or below `bound` is that addition and nothing
// else: the machine then makes it without a call (a port access, millions
// a second in the modem's loops). bound 0: every spend goes to the clock.
struct CpuCount {
  Clocks now = 0;
  Clocks bound = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // PC time now.
  virtual Clocks now() = 0;
  // The CPU spent n clocks (a port access). The host clock paces this so
  // that PC time never runs ahead of host time while the flag is clear.
  virtual void spend(Clocks n) = 0;
  // The interrupt flag changed. The host clock keeps its own time while it
  // is clear and rejoins host time when it is set again.
  virtual void interrupts_changed(bool enabled) = 0;
  // A key test found nothing: the virtual clock steps; the host clock
  // sleeps briefly on the terminal and on the modem's wake descriptor.
  virtual void idle() = 0;
  // How far PC time is behind host time now (host clock; 0 on the virtual).
  virtual Clocks lag() { return 0; }
  CpuCount& count() { return count_; }

 protected:
  CpuCount count_;
};

// Installed by boot_virtual / boot_host.
Clock& clock();

// The host clock (pc/clock_host.cpp).
Clock* make_host_clock();

}  // namespace pc
