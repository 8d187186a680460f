// CPU time of one service pass with no carrier, nothing due and the
// channel-access slot still running: one carrier test, the link layer's
// service, one clock read and the deadline comparisons.
#include <benchmark/benchmark.h>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "tests/support/program.h"
#include "ui/video.h"

namespace {

void BM_IdleServicePass(benchmark::State& state) {
  pc::boot_virtual();
  pc::set_time_limit(~pc::Clocks{0} >> 1);
  program::start_modules();
  beacon_deadline = 0;
  slot_deadline = 0xFFFFFF00u;  // the slot still runs
  for (auto _ : state) service_poll();
  state.counters["link_state"] = Link.state;
}
BENCHMARK(BM_IdleServicePass);

// The same while a connection is up and idle (T3 running, not due).
void BM_IdleServicePassConnected(benchmark::State& state) {
  pc::boot_virtual();
  pc::set_time_limit(~pc::Clocks{0} >> 1);
  program::start_modules();
  Link.state = LINK_CONNECTED;
  Link.t3_deadline = read_ticks() + 1000000;
  slot_deadline = 0xFFFFFF00u;
  for (auto _ : state) service_poll();
  state.counters["link_state"] = Link.state;
}
BENCHMARK(BM_IdleServicePassConnected);

}  // namespace

BENCHMARK_MAIN();
