// Goodput of a 10 KB //type on the virtual clock: the program's service
// pass against the test peer, which asks for the file and answers as vek
// would (its RR at the end of the pass in which the burst ended, the same
// p-persistent channel access and txdelay). Prints bytes delivered per
// second of channel time, on a clean channel and with 10 % of the frames
// lost at random in each direction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"

namespace {

constexpr std::size_t FILE_BYTES = 10240;

struct Run {
  double seconds = 0;  // from the end of the request to the last byte
  bool intact = false;
  unsigned frames = 0;
};

Run type_a_file(double loss, unsigned seed) {
  program::Program files{""};
  std::string text;
  for (std::size_t i = 0; text.size() < FILE_BYTES; ++i) text += static_cast<char>('A' + i % 26);
  files.write_file("file.txt", text);
  if (Link.state != LINK_DISCONNECTED) {
    Link.disc_reason = 1;
    link_set_state(LINK_DISCONNECTED);
  }
  peer::Rig rig;
  rx_buffers_init();
  heard_init();
  slot_deadline = 0;
  pc::set_time_limit(static_cast<pc::Clocks>(7200 * pc::kInputClockHz));

  peer::Station::Options opt;
  opt.txdelay_flags = Settings.txdelay;
  opt.slot_seconds = slot_ticks / 18.2;  // the draw of vek's channel access, once per slot
  opt.turnaround_seconds = 0.001;
  opt.loss = loss;
  opt.send_loss = loss;
  opt.seed = seed;
  peer::Station st(rig.air, opt);

  auto serve_until = [](const std::function<bool()>& done, double limit) {
    const auto end = pc::now() + static_cast<pc::Clocks>(limit * pc::kInputClockHz);
    while (pc::now() < end && !done()) {
      service_poll();
      pc::dos_key_waiting();
    }
    return done();
  };
  st.connect();
  serve_until([&] { return Link.state == LINK_CONNECTED && st.state() == peer::Station::State::Connected; }, 600);
  const std::string want = text + "\r>> EOF\r";
  st.send_text("//type file.txt\r");
  const unsigned frames_before = tx_frames;
  const pc::Clocks start = pc::now();
  serve_until([&] { return st.received_text().size() >= want.size(); }, 7000);
  Run r;
  r.seconds = static_cast<double>(pc::now() - start) / pc::kInputClockHz;
  r.intact = st.received_text() == want;
  r.frames = tx_frames - frames_before;
  return r;
}

void report(benchmark::State& state, double loss) {
  Run r;
  unsigned seed = 1;
  for (auto _ : state) r = type_a_file(loss, seed++);
  const double goodput = static_cast<double>(FILE_BYTES) / r.seconds;
  state.counters["goodput_Bps"] = goodput;
  state.counters["channel_s"] = r.seconds;
  state.counters["intact"] = r.intact ? 1 : 0;
  state.counters["frames_sent"] = r.frames;
  std::printf("%s: %zu bytes in %.1f s of channel time = %.1f bytes/s, file %s, %u frames sent\n",
              loss > 0 ? "10% loss" : "clean", FILE_BYTES, r.seconds, goodput, r.intact ? "intact" : "DAMAGED",
              r.frames);
}

void BM_TypeCleanChannel(benchmark::State& state) { report(state, 0.0); }
void BM_TypeTenPercentLoss(benchmark::State& state) { report(state, 0.10); }

BENCHMARK(BM_TypeCleanChannel)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TypeTenPercentLoss)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
