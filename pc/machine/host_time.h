// The host's monotonic clock, for the pieces that run on it: the host PC
// clock, the consoles and the devices that share moments with other
// processes (every process on this machine reads the same timeline).
#pragma once
#include <ctime>

#include <cstdint>

#include "pc/port_device.h"

namespace pc {

std::int64_t monotonic_ns();
// The monotonic clock in 8253 input clocks: PC time of the host clock.
Clocks host_clocks();
// The moment of a host_clocks() value, rounded up so that a sleep until it
// never ends before it.
timespec host_clocks_timespec(Clocks c);
// One step of a busy wait, kind to a sibling hyperthread.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace pc
