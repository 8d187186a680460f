// The BIOS wait: so many milliseconds of PC time on either clock, with the
// timer interrupts and the keyboard served meanwhile, and no core spun on
// the host.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// 8253 input clocks per second, and the BIOS tick every 65536 of them.
constexpr double kInputHz = 1193181.666;

TEST(BiosWait, VirtualClockWaitsExactlyThatLong) {
  struct Case {
    std::uint32_t ms;
    pc::Clocks clocks;  // ms x 1.193182 MHz, truncated
  };
  const Case cases[] = {{0, 0}, {1, 1193}, {55, 65625}, {1000, 1193182}, {2500, 2982955}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    pc::boot_virtual();
    const pc::Clocks t0 = pc::now();
    const std::uint32_t ticks0 = pc::bios_ticks();
    pc::int15_wait_ms(c.ms);
    EXPECT_EQ(pc::now() - t0, c.clocks);
    // Timer interrupt 0 falls on the multiples of 65536 clocks.
    EXPECT_EQ(pc::bios_ticks() - ticks0, (t0 + c.clocks) / 65536 - t0 / 65536);
  }
}

TEST(BiosWait, KeysTypedDuringTheWaitAreThereAfterIt) {
  pc::boot_virtual();
  pc::script_key(600000, 0x011B);
  pc::int15_wait_ms(1000);
  EXPECT_EQ(pc::now(), 1193182u);
  ASSERT_EQ(pc::key_buffer_count(), 1);
  EXPECT_EQ(pc::int16_read_key(), 0x011B);
}

TEST(BiosWait, VirtualWaitStopsAtTheTimeLimit) {
  pc::boot_virtual();
  pc::set_time_limit(1000);
  pc::int15_wait_ms(10);
  EXPECT_THROW(pc::int15_wait_ms(10), pc::Halt);
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

TEST(BiosWait, HostClockSleepsThroughTheWait) {
  pc::boot_host();
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_ms();
  const pc::Clocks t0 = pc::now();
  const std::uint32_t ticks0 = pc::bios_ticks();
  pc::int15_wait_ms(300);
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  EXPECT_GE(static_cast<double>(pc::now() - t0), 0.3 * kInputHz);
  EXPECT_GE(wall, 300.0);
  EXPECT_LT(wall, 600.0);
  EXPECT_LT(cpu_ms() - cpu0, 60.0) << "the wait spins instead of sleeping";
  // 300 ms hold five or six ticks.
  EXPECT_GE(pc::bios_ticks() - ticks0, 5u);
  EXPECT_LE(pc::bios_ticks() - ticks0, 6u);
}

TEST(BiosWait, HostClockWithInterruptsOffStillTakesThatLong) {
  pc::boot_host();
  pc::cli();
  const auto wall0 = std::chrono::steady_clock::now();
  const pc::Clocks t0 = pc::now();
  pc::int15_wait_ms(50);
  EXPECT_GE(pc::now() - t0, 59659u);
  pc::sti();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  EXPECT_GE(wall, 50.0);
}

}  // namespace
