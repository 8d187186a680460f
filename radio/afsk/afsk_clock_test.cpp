// A live input whose sample clock runs 100 ppm fast or slow, delivering in
// blocks: over three hours every sample is still heard about one latency
// after it arrived, neither piling up nor running dry.
#include "radio/afsk/afsk_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

TEST(AfskLiveClock, DriftDoesNotAccumulate) {
  constexpr int kRate = 11025;
  constexpr std::uint64_t kBlock = 256;
  const pc::Clocks latency = 95455;  // 80 ms
  for (double ppm : {100.0, -100.0, 0.0}) {
    SCOPED_TRACE(ppm);
    radio::AfskLiveClock clock(kRate, latency);
    // The source's true period in PC clocks; block k arrives when its last
    // sample has been made.
    const double period = pc::kInputClockHz / kRate / (1.0 + ppm * 1e-6);
    const double t0 = 5e6;
    const auto arrival = [&](std::uint64_t n) {  // PC moment sample n is there
      return t0 + static_cast<double>((n / kBlock + 1) * kBlock) *
                      period;  // NOLINT(bugprone-integer-division): whole blocks
    };
    clock.start(static_cast<pc::Clocks>(arrival(0)));
    const std::uint64_t total = static_cast<std::uint64_t>(3 * 3600.0 * kRate);
    const std::uint64_t settled = static_cast<std::uint64_t>(1200.0 * kRate);  // after 20 minutes
    double worst_late = 0, worst_early = 1e18;
    std::uint64_t arrived = kBlock;
    for (std::uint64_t n = 0; n < total; ++n) {
      const double at = static_cast<double>(clock.next());
      // Everything that has arrived by the moment this sample is heard.
      while (arrival(arrived) <= at) arrived += kBlock;
      ASSERT_LT(n, arrived) << "heard before it arrived, sample " << n;
      if (n >= settled) {
        const double behind = at - arrival(n);
        worst_late = std::max(worst_late, behind);
        worst_early = std::min(worst_early, behind);
      }
      clock.advance(static_cast<std::size_t>(arrived - n - 1));
    }
    const double ms = 1000.0 / pc::kInputClockHz;
    // One latency behind arrival, give or take a block (samples come a
    // block at a time) and a few ms; the same for every clock error.
    const double block_ms = 1000.0 * kBlock / kRate;
    EXPECT_LT(worst_late * ms, 80.0 + block_ms + 3.0);
    EXPECT_GT(worst_early * ms, 80.0 - block_ms - 3.0);
    EXPECT_NEAR(clock.correction(), ppm * 1e-6, 2e-5);
  }
}

}  // namespace
