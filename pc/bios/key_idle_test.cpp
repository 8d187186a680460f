// A key test that finds nothing is an idle user's pause only when the
// program has done nothing timed since the last key test: a loop that
// reads the counter between its key tests runs at its own pace.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

void counter_latch_and_read() {
  pc::out(0x43, 0x00);
  (void)pc::in(0x40);
  (void)pc::in(0x40);
}

// PC time that one empty key test takes after `between` ran since the
// previous key test.
pc::Clocks key_test_time(const std::function<void()>& between) {
  (void)pc::dos_key_waiting();
  between();
  const pc::Clocks t0 = pc::now();
  EXPECT_FALSE(pc::dos_key_waiting());
  return pc::now() - t0;
}

TEST(KeyIdle, OnlyCounterWorkKeepsAKeyTestFromIdling) {
  struct Case {
    std::string what;
    std::function<void()> between;
    pc::Clocks expected;
  };
  const Case cases[] = {
      {"nothing", [] {}, pc::kIdleStep},
      {"printer status read", [] { (void)pc::in(0x379); }, pc::kIdleStep},
      {"printer data write", [] { pc::out(0x378, 0x02); }, pc::kIdleStep},
      {"tick count read", [] { (void)pc::int1a_read_ticks(); }, pc::kIdleStep},
      {"unmapped port read", [] { (void)pc::in(0x2F8); }, pc::kIdleStep},
      {"counter latch", [] { pc::out(0x43, 0x00); }, 0},
      {"counter read", [] { (void)pc::in(0x40); }, 0},
      {"latch and two reads, then the carrier",
       [] {
         counter_latch_and_read();
         (void)pc::in(0x379);
       },
       0},
      // The rule looks back to the last key test only.
      {"counter read, then a key test",
       [] {
         counter_latch_and_read();
         (void)pc::dos_key_waiting();
       },
       pc::kIdleStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::boot_virtual();
    pc::set_time_limit(1000000000);
    EXPECT_EQ(key_test_time(c.between), c.expected);
  }
}

TEST(KeyIdle, AKeyIsFoundWhetherOrNotTheTestMayIdle) {
  pc::boot_virtual();
  pc::script_key(5000, 0x3920);
  pc::set_time_limit(1000000000);
  int tests = 0;
  while (!pc::dos_key_waiting()) {
    counter_latch_and_read();
    ++tests;
  }
  EXPECT_GE(pc::now(), 5000u);
  EXPECT_LE(pc::now(), 5000u + 8);  // found at the next key test, not an idle step later
  EXPECT_GT(tests, 100);
  EXPECT_EQ(pc::int16_read_key(), 0x3920);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// On the host clock an idle key test sleeps; one after counter work must not.
TEST(KeyIdle, HostClockKeyTestsBetweenCounterReadsDoNotSleep) {
  pc::boot_host();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) (void)pc::dos_key_waiting();
  EXPECT_GE(ms_since(t0), 10.0) << "an idle key test no longer sleeps: the comparison below means nothing";

  (void)pc::dos_key_waiting();
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    counter_latch_and_read();
    (void)pc::dos_key_waiting();
  }
  // 200 idle sleeps would take 800 ms or more; a loaded host may stop the
  // process for a while.
  EXPECT_LT(ms_since(t0), 400.0);
}

}  // namespace
