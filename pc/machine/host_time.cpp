// The host's monotonic clock in nanoseconds and in PC input clocks.
#include "pc/machine/host_time.h"

namespace pc {

namespace {
constexpr std::uint64_t kHz = 1193182u;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Clocks host_clocks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Exact: whole seconds convert without remainder.
  return static_cast<Clocks>(ts.tv_sec) * kHz + static_cast<Clocks>(ts.tv_nsec) * kHz / 1000000000u;
}

timespec host_clocks_timespec(Clocks c) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(c / kHz);
  ts.tv_nsec = static_cast<long>(((c % kHz) * 1000000000u + kHz - 1) / kHz);
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

}  // namespace pc
