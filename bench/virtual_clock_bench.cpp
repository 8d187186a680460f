// How fast the virtual clock runs an idle program: the main loop of a
// program that waits for keys tests for a key, reads the receive port and
// reads the BIOS tick count. Prints simulated seconds per CPU second.
#include <benchmark/benchmark.h>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

void BM_IdleProgramLoop(benchmark::State& state) {
  pc::boot_virtual();
  pc::set_time_limit(~pc::Clocks{0} >> 1);  // never reached: the loop may idle
  const pc::Clocks start = pc::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pc::dos_key_waiting());
    benchmark::DoNotOptimize(pc::in(0x379));
    benchmark::DoNotOptimize(pc::int1a_read_ticks());
  }
  const double simulated = static_cast<double>(pc::now() - start) / pc::kInputClockHz;
  state.counters["simulated_s_per_cpu_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleProgramLoop);

// The same with keys typed now and then and the receive line busy, so that
// the event queue is not empty.
void BM_IdleProgramLoopWithEvents(benchmark::State& state) {
  pc::boot_virtual();
  pc::set_time_limit(~pc::Clocks{0} >> 1);
  const pc::Clocks start = pc::now();
  pc::Clocks next_key = start;
  for (auto _ : state) {
    if (pc::now() >= next_key) {
      next_key += 1193182;
      pc::script_key(next_key, 0x1E61);
      for (int i = 0; i < 16; ++i) pc::at_time(next_key + static_cast<pc::Clocks>(i) * 994, [] {});
    }
    if (pc::dos_key_waiting()) benchmark::DoNotOptimize(pc::int16_read_key());
    benchmark::DoNotOptimize(pc::in(0x379));
    benchmark::DoNotOptimize(pc::int1a_read_ticks());
  }
  const double simulated = static_cast<double>(pc::now() - start) / pc::kInputClockHz;
  state.counters["simulated_s_per_cpu_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleProgramLoopWithEvents);

// The modem's inner loop with interrupts disabled: latch and read the
// counter, read the receive port. Every access costs one input clock, so
// this is the slowest way for virtual time to pass.
void BM_BusyWaitWithInterruptsOff(benchmark::State& state) {
  pc::boot_virtual();
  pc::cli();
  const pc::Clocks start = pc::now();
  for (auto _ : state) {
    pc::out(0x43, 0x00);
    benchmark::DoNotOptimize(pc::in(0x40));
    benchmark::DoNotOptimize(pc::in(0x40));
    benchmark::DoNotOptimize(pc::in(0x379));
  }
  pc::sti();
  const double simulated = static_cast<double>(pc::now() - start) / pc::kInputClockHz;
  state.counters["simulated_s_per_cpu_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyWaitWithInterruptsOff);

}  // namespace

BENCHMARK_MAIN();
