// The 600 Hz mode: a transmit-data change every 1988 counter units, each
// at most one wait-loop iteration late and without drift, until a key; the
// key test inside the loop does not slow it, on either clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;

constexpr pc::Clocks kHalfPeriod = 994;  // 1988 counter units
// One iteration of the wait: a counter latch and two reads.
constexpr pc::Clocks kIteration = 3;

class SquareWaveTest : public vektest_test::VektestTest {};

// Lateness of each change against the grid of the first one.
std::vector<pc::Clocks> lateness(const std::vector<pc::Clocks>& edges) {
  pc::Clocks base = edges.front();
  for (std::size_t k = 0; k < edges.size(); ++k) base = std::min(base, edges[k] - k * kHalfPeriod);
  std::vector<pc::Clocks> late;
  for (std::size_t k = 0; k < edges.size(); ++k) late.push_back(edges[k] - base - k * kHalfPeriod);
  return late;
}

TEST_F(SquareWaveTest, VirtualClockEveryBitTimeUntilAKey) {
  for (pc::Clocks length : {50 * kMs, 1000 * kMs}) {
    SCOPED_TRACE(length);
    reboot();
    key(10 * kMs, VT_KEY_F3);
    key(10 * kMs + length, VT_KEY_SPACE);
    key(20 * kMs + length, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    const std::vector<pc::Clocks> edges = air().txd_edges(0, ~pc::Clocks{0});
    ASSERT_GT(edges.size(), 2u);
    EXPECT_NEAR(static_cast<double>(edges.size()), static_cast<double>(length) / kHalfPeriod, 2.0);
    // The first change one bit after the mode read the counter, the last
    // before the key was seen.
    EXPECT_GE(edges.front(), 10 * kMs + kHalfPeriod);
    EXPECT_LE(edges.back(), 10 * kMs + length + kHalfPeriod + kIteration);
    for (pc::Clocks late : lateness(edges)) EXPECT_LE(late, kIteration);
    EXPECT_FALSE(air().ptt()) << "the mode does not key the transmitter";
    for (const auto& t : air().transitions()) EXPECT_EQ(t.line, radio::TestAir::Line::Txd);
  }
}

// A change made late (the CPU stalled) does not move the ones after it.
TEST_F(SquareWaveTest, ALateChangeMovesNoOther) {
  air().stall_at_transition(5, 1500);
  key(10 * kMs, VT_KEY_F3);
  key(60 * kMs, VT_KEY_SPACE);
  key(70 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  const std::vector<pc::Clocks> edges = air().txd_edges(0, ~pc::Clocks{0});
  const std::vector<pc::Clocks> late = lateness(edges);
  ASSERT_GT(late.size(), 10u);
  // The stall at change 5 makes change 6 late; 7 on are on the grid again.
  EXPECT_GE(late[6], 1500u - kHalfPeriod);
  for (std::size_t k = 7; k < late.size(); ++k) EXPECT_LE(late[k], kIteration) << k;
}

// On the host clock the key test in the loop must not sleep: 300 ms give
// about 360 changes on the 833 us grid (a key test that slept 4 ms would
// allow 75). The host may stop the process for longer than the counter's
// wrap on a loaded machine, losing changes, so a run is tried up to five
// times and half the grid is enough to tell a loop that never sleeps.
TEST_F(SquareWaveTest, HostClockKeyTestDoesNotSlowTheWave) {
  const pc::Clocks length = 300 * kMs;
  const double expected = static_cast<double>(length) / kHalfPeriod;
  std::size_t best_count = 0;
  double best_on_time = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    pc::boot_host();
    modem_lines_reset();
    radio::TestAir host_air;
    pc::attach_port_device(&host_air);
    const pc::Clocks start = pc::now();
    pc::key_buffer_push(VT_KEY_F3);
    pc::at_time(start + length, [] { pc::key_buffer_push(VT_KEY_SPACE); });
    pc::at_time(start + length + 20 * kMs, [] { pc::key_buffer_push(VT_KEY_ESC); });
    EXPECT_EQ(run(), 0);
    pc::attach_port_device(nullptr);
    const std::vector<pc::Clocks> edges = host_air.txd_edges(0, ~pc::Clocks{0});
    if (edges.size() < 2) continue;
    // On time: within 100 us of the grid; the changes due while the host
    // had stopped the process follow at once.
    const std::vector<pc::Clocks> late = lateness(edges);
    const auto on_time = std::count_if(late.begin(), late.end(), [](pc::Clocks l) { return l <= 120; });
    const double fraction = static_cast<double>(on_time) / static_cast<double>(late.size());
    if (edges.size() > best_count) best_count = edges.size();
    best_on_time = std::max(best_on_time, fraction);
    if (static_cast<double>(edges.size()) >= 0.5 * expected && fraction >= 0.5) break;
  }
  EXPECT_GE(static_cast<double>(best_count), 0.5 * expected);
  EXPECT_GE(best_on_time, 0.5);
}

}  // namespace
