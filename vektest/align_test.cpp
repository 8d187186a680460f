// The alignment mode on the test air: edge timing against the 1200 bit/s
// grid, per kind of edge, in percent of a bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;

constexpr pc::Clocks kBit = 994;  // one bit: 1988 counter units

class AlignTest : public vektest_test::VektestTest {
 protected:
  // Edges of a received signal from `start`: runs of 1 to 6 bits, as NRZI
  // gives them; rising edges (the odd ones: the line starts low) moved by
  // `rise_shift` clocks (negative: early).
  static std::vector<pc::Clocks> signal(pc::Clocks start, int edges, std::int64_t rise_shift, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> run(1, 6);
    std::vector<pc::Clocks> moments;
    pc::Clocks t = start;
    for (int i = 0; i < edges; ++i) {
      t += static_cast<pc::Clocks>(run(rng)) * kBit;
      const bool rising = i % 2 == 0;
      moments.push_back(static_cast<pc::Clocks>(static_cast<std::int64_t>(t) + (rising ? rise_shift : 0)));
    }
    return moments;
  }
  // The two numbers of the result line ("none" gives 9999).
  static bool parse(const std::string& line, long& rise, long& fall) {
    char a[16] = {}, b[16] = {};
    if (std::sscanf(line.c_str(), "Low -> High error: %15s High -> Low error: %15s", a, b) != 2) return false;
    auto value = [](const char* s) { return std::string(s) == "none" ? 9999L : std::strtol(s, nullptr, 10); };
    rise = value(a);
    fall = value(b);
    return true;
  }
};

// Signals with a known timing fault, one measurement each.
TEST_F(AlignTest, MeanErrorPerKindOfEdge) {
  struct Case {
    const char* what;
    std::int64_t rise_shift;  // clocks
    long rise_lo, rise_hi, fall_lo, fall_hi;
  };
  const Case cases[] = {
      {"perfectly timed", 0, 0, 0, 0, 0},
      // A tenth of a bit is 99.4 clocks: high periods 10 % long, low 10 % short.
      {"rising edges a tenth early", -99, 9, 10, -10, -9},
      {"rising edges a tenth late", 99, -10, -9, 9, 10},
      {"rising edges a twentieth early", -50, 4, 5, -5, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reboot();
    key(10 * kMs, VT_KEY_F1);
    const std::vector<pc::Clocks> edges = signal(100 * kMs, 1000, c.rise_shift, 7);
    air().play_burst(edges, 50 * kMs, 5 * kBit);
    std::string result;
    at(edges.back() + 100 * kMs, [&] { result = cells(15, 16, 60); });
    key(edges.back() + 200 * kMs, VT_KEY_SPACE);
    key(edges.back() + 300 * kMs, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    long rise = 0, fall = 0;
    ASSERT_TRUE(parse(result, rise, fall)) << result;
    EXPECT_GE(rise, c.rise_lo) << result;
    EXPECT_LE(rise, c.rise_hi) << result;
    EXPECT_GE(fall, c.fall_lo) << result;
    EXPECT_LE(fall, c.fall_hi) << result;
  }
}

TEST_F(AlignTest, PerfectSignalShowsTheLineExactly) {
  key(10 * kMs, VT_KEY_F1);
  const std::vector<pc::Clocks> edges = signal(100 * kMs, 600, 0, 3);
  air().play_burst(edges, 50 * kMs, 3 * kBit);
  std::string result;
  std::uint8_t attr = 0;
  at(edges.back() + 100 * kMs, [&] {
    result = cells(15, 16, 60);
    attr = pc::cell(15, 14).attr;
  });
  key(edges.back() + 200 * kMs, VT_KEY_ESC);
  key(edges.back() + 300 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  std::string expected = "Low -> High error:      0%    High -> Low error:      0%";
  expected.resize(60, ' ');
  EXPECT_EQ(result, expected);
  EXPECT_EQ(attr, 0x07);
}

// Without an edge the wait ends after 20000 units, an error of -120 for
// the kind the line's level gives: -120 x 100 / 1988 = -6 (truncated). The
// other kind was never measured.
TEST_F(AlignTest, TimeOutsCountAsIntervalsOf20000Units) {
  for (bool high : {false, true}) {
    SCOPED_TRACE(high);
    reboot();
    air().set_rxd(0, high);
    key(10 * kMs, VT_KEY_F1);
    air().set_carrier(100 * kMs, true);
    air().set_carrier(400 * kMs, false);  // some 35 time-outs
    std::string result;
    at(500 * kMs, [&] { result = cells(15, 16, 60); });
    key(600 * kMs, VT_KEY_SPACE);
    key(700 * kMs, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    std::string expected = high ? "Low -> High error:     -6%    High -> Low error:    none"
                                : "Low -> High error:    none    High -> Low error:     -6%";
    expected.resize(60, ' ');
    EXPECT_EQ(result, expected);
  }
}

// Carrier lost after the first edge: one rising edge measured, no falling one.
TEST_F(AlignTest, AKindNeverMeasuredShowsNone) {
  key(10 * kMs, VT_KEY_F1);
  air().set_carrier(100 * kMs, true);
  air().set_rxd(100 * kMs + 10 * kBit, true);
  air().set_carrier(100 * kMs + 10 * kBit + 20, false);
  std::string result;
  at(300 * kMs, [&] { result = cells(15, 16, 60); });
  key(400 * kMs, VT_KEY_SPACE);
  key(500 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  long rise = 0, fall = 0;
  ASSERT_TRUE(parse(result, rise, fall)) << result;
  EXPECT_NE(rise, 9999);
  EXPECT_EQ(fall, 9999) << result;
}

// Interrupts off from the start of the measuring to its end, which comes
// with the loss of carrier (at the next edge or time-out) or after 2400
// edges, whichever is first; then the result and a second's pause.
TEST_F(AlignTest, MeasuringEndsAtCarrierLossOrAfter2400Edges) {
  struct Case {
    const char* what;
    int edges;
    bool carrier_lost_first;
  };
  for (const Case& c : {Case{"carrier lost", 300, true}, Case{"2400 edges", 3000, false}}) {
    SCOPED_TRACE(c.what);
    reboot();
    key(10 * kMs, VT_KEY_F1);
    const std::vector<pc::Clocks> edges = signal(100 * kMs, c.edges, 0, 11);
    // Carrier comes less than a time-out before the first edge and goes a
    // little after the last: that wait ends by time-out.
    air().play_burst(edges, 5 * kMs, 3 * kBit);
    const pc::Clocks carrier_off = edges.back() + 3 * kBit;
    // Carrier lost: the wait after the last edge times out, then carrier is missed.
    const pc::Clocks measuring_end = c.carrier_lost_first ? edges.back() + 10000 : edges[2399];
    bool during = true, waiting = false, after = false;
    std::string before_end, after_end;
    at(90 * kMs, [&] { waiting = pc::interrupts_enabled(); });
    at(edges[c.edges / 2 < 2399 ? c.edges / 2 : 2000], [&] { during = pc::interrupts_enabled(); });
    at(measuring_end - 50, [&] { before_end = cells(15, 16, 20); });
    at(measuring_end + 100, [&] {
      after = pc::interrupts_enabled();
      after_end = cells(15, 16, 20);
    });
    key(carrier_off + 3000 * kMs, VT_KEY_SPACE);
    key(carrier_off + 3100 * kMs, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(during);
    EXPECT_TRUE(after);
    EXPECT_EQ(before_end, std::string(20, ' '));
    EXPECT_EQ(after_end, "Low -> High error:  ");
  }
}

// The fastest steady signal (an edge every bit): 2400 edges take 2 s, the
// pause 1 s, so the reading is renewed every 3 s, as the manual says.
TEST_F(AlignTest, ReadingsComeEveryThreeSecondsUnderASteadySignal) {
  key(10 * kMs, VT_KEY_F1);
  std::vector<pc::Clocks> edges;
  for (int i = 1; i <= 10000; ++i) edges.push_back(100 * kMs + static_cast<pc::Clocks>(i) * kBit);
  air().play_burst(edges, 5 * kMs, 3 * kBit);
  // The moments a measurement ended and its line was there, 10 ms apart.
  std::vector<pc::Clocks> readings;
  bool measuring = false;
  for (pc::Clocks t = 20 * kMs; t < edges.back(); t += 10 * kMs) {
    at(t, [&, t] {
      const bool now_measuring = !pc::interrupts_enabled();
      if (measuring && !now_measuring && cells(15, 16, 18) == "Low -> High error:") readings.push_back(t);
      measuring = now_measuring;
    });
  }
  key(edges.back() + 1000 * kMs, VT_KEY_SPACE);
  key(edges.back() + 1100 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  ASSERT_GE(readings.size(), 2u);
  EXPECT_NEAR(static_cast<double>(readings[0] - 100 * kMs) / kMs, 2000, 20);  // 2400 edges
  for (std::size_t i = 1; i < readings.size(); ++i)
    EXPECT_NEAR(static_cast<double>(readings[i] - readings[i - 1]) / kMs, 3000, 20) << i;
}

// Measuring with interrupts off on the host clock, where the PC counts its
// own time while the flag is clear: a perfect signal still gives 0 and 0.
TEST_F(AlignTest, HostClockMeasuresAsTheVirtualOne) {
  pc::boot_host();
  modem_lines_reset();
  radio::TestAir host_air;
  pc::attach_port_device(&host_air);
  const pc::Clocks start = pc::now();
  pc::key_buffer_push(VT_KEY_F1);
  const std::vector<pc::Clocks> edges = signal(start + 100 * kMs, 400, 0, 5);
  host_air.play_burst(edges, 50 * kMs, 3 * kBit);
  std::string result;
  pc::at_time(edges.back() + 100 * kMs, [&] { result = cells(15, 16, 60); });
  pc::at_time(edges.back() + 200 * kMs, [] { pc::key_buffer_push(VT_KEY_SPACE); });
  pc::at_time(edges.back() + 300 * kMs, [] { pc::key_buffer_push(VT_KEY_ESC); });
  EXPECT_EQ(run(), 0);
  pc::attach_port_device(nullptr);
  std::string expected = "Low -> High error:      0%    High -> Low error:      0%";
  expected.resize(60, ' ');
  EXPECT_EQ(result, expected);
}

}  // namespace
