// The 600 Hz mode of vektest on the host clock: how many transmit-data
// changes a run makes against the 833 us grid, and how late they come.
// Usage: build/square_wave_bench [seconds]   (default 5)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "modem/modem_lines.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "vektest/vektest.h"

namespace {

constexpr pc::Clocks kHalfPeriod = 994;
constexpr double kClocksPerUs = 1.193182;

double cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  pc::boot_host();
  modem_lines_reset();
  radio::TestAir air;
  pc::attach_port_device(&air);
  const pc::Clocks start = pc::now();
  const auto length = static_cast<pc::Clocks>(seconds * 1193182.0);
  pc::key_buffer_push(VT_KEY_F3);
  pc::at_time(start + length, [] { pc::key_buffer_push(VT_KEY_SPACE); });
  pc::at_time(start + length + 20000, [] { pc::key_buffer_push(VT_KEY_ESC); });
  const double cpu0 = cpu_s();
  try {
    vektest_main();
  } catch (const pc::Exit&) {
  }
  const double cpu = cpu_s() - cpu0;
  pc::attach_port_device(nullptr);
  const std::vector<pc::Clocks> edges = air.txd_edges(0, ~pc::Clocks{0});
  if (edges.size() < 2) {
    std::fprintf(stderr, "no square wave\n");
    return 1;
  }
  pc::Clocks base = edges.front();
  for (std::size_t k = 0; k < edges.size(); ++k) base = std::min(base, edges[k] - k * kHalfPeriod);
  std::vector<double> late_us;
  for (std::size_t k = 0; k < edges.size(); ++k)
    late_us.push_back(static_cast<double>(edges[k] - base - k * kHalfPeriod) / kClocksPerUs);
  std::sort(late_us.begin(), late_us.end());
  auto pct = [&](double p) { return late_us[static_cast<std::size_t>(p * static_cast<double>(late_us.size() - 1))]; };
  const double span_us = static_cast<double>(edges.back() - edges.front()) / kClocksPerUs;
  std::printf("600 Hz mode on the host clock, %.1f s: %zu changes (%.0f expected), mean period %.3f us (833.3 grid)\n",
              seconds, edges.size(), static_cast<double>(length) / kHalfPeriod,
              span_us / static_cast<double>(edges.size() - 1));
  std::printf(
      "lateness against the grid: p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us; CPU %.0f %% of one core\n",
      pct(0.5), pct(0.99), pct(0.999), late_us.back(), cpu / seconds * 100);
  return 0;
}
