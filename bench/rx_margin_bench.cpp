// The receiver's timing margin: the share of frames received unchanged when
// every edge of the receive line is moved on its own by a uniform random
// amount of up to +-j of a bit, j from 0 to 30 % in steps of 2.5 %, 1000
// frames of 50 bytes (FCS included) a step, 19 frames a reception. The
// frames come from the tests' own HDLC coder through the test air on the
// virtual clock, so the figure is the same on any machine.
//
//   build-*/rx_margin_bench      (the "decoded_%" column is the figure)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "config/settings.h"
#include "core/vek.h"
#include "modem/modem_lines.h"
#include "modem/raw_frame.h"
#include "modem/rx.h"
#include "pc/machine.h"
#include "radio/sim/test_air.h"
#include "tests/support/hdlc_ref.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kFrameBytes = 50;
constexpr int kPerReception = 19;

void BM_RxMargin(benchmark::State& state) {
  const double j = static_cast<double>(state.range(0)) / 1000.0;
  int sent = 0, received = 0;
  for (auto _ : state) {
    pc::boot_virtual();
    program_boot();
    settings_defaults();
    radio::TestAir air;
    pc::attach_port_device(&air);
    rx_buffers_init();
    std::mt19937 rng(static_cast<unsigned>(1000 + state.range(0)));
    sent = received = 0;
    while (sent < kFrames) {
      std::vector<hdlc_ref::Bytes> frames;
      for (int i = 0; i < kPerReception && sent < kFrames; ++i, ++sent) {
        hdlc_ref::Bytes body(kFrameBytes - 2);
        for (auto& b : body) b = static_cast<std::uint8_t>(rng());
        frames.push_back(hdlc_ref::with_fcs(body));
      }
      auto edges = hdlc_ref::encode_burst(frames, pc::now() + 20000, {8, 1, 2});
      air.play_burst(hdlc_ref::jitter(edges, j, rng), 5000, 3000);
      while (carrier_detect() == 0) {
      }
      const int n = rx_collect();
      // A frame counts once, when its bytes came through unchanged.
      std::vector<bool> matched(frames.size(), false);
      for (int i = 0; i < n; ++i) {
        const RawFrame* raw = rx_buffer(i);
        const hdlc_ref::Bytes got(raw->bytes(), raw->bytes() + raw->length);
        for (std::size_t k = 0; k < frames.size(); ++k) {
          if (!matched[k] && frames[k] == got) {
            matched[k] = true;
            ++received;
            break;
          }
        }
      }
      // Whatever else the line still carries is not heard.
      while (carrier_detect() != 0) {
      }
      rx_buffers_init();
    }
    pc::attach_port_device(nullptr);
  }
  state.counters["jitter_%"] = j * 100.0;
  state.counters["frames"] = sent;
  state.counters["decoded_%"] = 100.0 * received / sent;
}

BENCHMARK(BM_RxMargin)->DenseRange(0, 300, 25)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
