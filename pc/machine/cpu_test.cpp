// The interrupt flag, timer interrupt 0 and the BIOS tick count.
#include <gtest/gtest.h>

#include <vector>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

constexpr pc::Clocks kPeriod = 65536;

pc::CalendarStart at_midnight() { return pc::CalendarStart{1993, 8, 10, 0, 0, 0}; }

TEST(TimerIrq, TicksWhileTheFlagIsSetAndHoldsOneWhileClear) {
  struct Case {
    bool flag_clear;
    pc::Clocks duration;
    std::uint32_t ticks_after;
  };
  const Case cases[] = {
      {false, kPeriod - 10, 0}, {false, kPeriod, 1},          {false, 6 * kPeriod + 100, 6}, {true, kPeriod - 10, 0},
      {true, kPeriod + 5, 1},   {true, 6 * kPeriod + 100, 1}, {true, 40 * kPeriod, 1},
  };
  for (const Case& c : cases) {
    pc::boot_virtual(at_midnight());
    if (c.flag_clear) pc::cli();
    pc::stall(c.duration);
    if (c.flag_clear) {
      EXPECT_EQ(pc::bios_ticks(), 0u) << "no tick is taken while the flag is clear";
      pc::sti();
    }
    EXPECT_EQ(pc::bios_ticks(), c.ticks_after) << c.flag_clear << " " << c.duration;
    EXPECT_TRUE(pc::interrupts_enabled());
  }
}

TEST(TimerIrq, LostInterruptsStayLostAndTheNextComesOnTime) {
  pc::boot_virtual(at_midnight());
  pc::stall(10);
  pc::cli();
  pc::stall(6 * kPeriod);  // now 6 * 65536 + 10
  pc::sti();
  EXPECT_EQ(pc::bios_ticks(), 1u);
  pc::stall(kPeriod - 20);  // just before the 7th boundary
  EXPECT_EQ(pc::bios_ticks(), 1u);
  pc::stall(20);
  EXPECT_EQ(pc::bios_ticks(), 2u);
}

TEST(TimerIrq, SoftwareInt8AddsOneEachEvenWithTheFlagClear) {
  pc::boot_virtual(at_midnight());
  pc::cli();
  for (int i = 0; i < 5; ++i) pc::int8();
  EXPECT_EQ(pc::bios_ticks(), 5u);
  pc::sti();
  EXPECT_EQ(pc::bios_ticks(), 5u);
}

TEST(BiosTimer, MidnightRollsOverAndIsReportedOnce) {
  struct Case {
    bool by_irq;
  };
  for (const Case& c : {Case{false}, Case{true}}) {
    pc::boot_virtual(at_midnight());
    pc::set_bios_ticks(0x1800AF);
    if (c.by_irq) {
      pc::stall(2 * kPeriod);
    } else {
      pc::int8();
      pc::int8();
    }
    const pc::TickCount first = pc::int1a_read_ticks();
    EXPECT_EQ(first.ticks, 1u);
    EXPECT_TRUE(first.midnight);
    const pc::TickCount second = pc::int1a_read_ticks();
    EXPECT_EQ(second.ticks, 1u);
    EXPECT_FALSE(second.midnight);
  }
}

TEST(BiosTimer, BootTicksComeFromTheTimeOfDay) {
  struct Case {
    int hour, minute, second;
    std::uint32_t ticks;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 65543}, {14, 3, 9, 921049}, {23, 59, 59, 1573024}};
  for (const Case& c : cases) {
    pc::boot_virtual(pc::CalendarStart{2001, 2, 3, c.hour, c.minute, c.second});
    EXPECT_EQ(pc::int1a_read_ticks().ticks, c.ticks);
  }
}

TEST(TimerIrq, AnHourOfVirtualTimeGivesEighteenPointTwoTicksASecond) {
  pc::boot_virtual(at_midnight());
  pc::stall(static_cast<pc::Clocks>(3600 * pc::kInputClockHz));
  EXPECT_EQ(pc::bios_ticks(), 65543u);
}

}  // namespace

namespace {

// A clock like the host's: while the flag is clear it keeps its own time,
// and when the flag is set again it jumps to where "host time" has got to.
class JumpingClock final : public pc::Clock {
 public:
  pc::Clocks now() override { return now_; }
  void spend(pc::Clocks n) override { now_ += n; }
  void interrupts_changed(bool enabled) override {
    flag_seen_at_call.push_back(pc::interrupts_enabled());
    if (enabled) now_ += jump;
  }
  void idle() override { now_ += 1000; }
  pc::Clocks jump = 0;
  std::vector<bool> flag_seen_at_call;

 private:
  pc::Clocks now_ = 0;
};

TEST(TimerIrq, TheJumpOfAHostClockAtStiLosesAllButOneInterrupt) {
  struct Case {
    pc::Clocks masked, jump;
    std::uint32_t ticks;
  };
  const Case cases[] = {
      {100, 0, 0},
      {100, 6 * kPeriod, 1},          // the whole gap came with the jump
      {2 * kPeriod, 5 * kPeriod, 1},  // partly counted, partly jumped
      {100, kPeriod - 200, 0},
  };
  for (const Case& c : cases) {
    auto* clk = new JumpingClock;
    pc::boot_with_clock(clk);
    pc::set_bios_ticks(0);
    clk->jump = c.jump;
    pc::cli();
    pc::stall(c.masked);
    pc::sti();
    EXPECT_EQ(pc::bios_ticks(), c.ticks) << c.masked << " " << c.jump;
    // the clock hears of the change before the flag is set and after it is cleared
    EXPECT_EQ(clk->flag_seen_at_call, (std::vector<bool>{false, false}));
  }
}

}  // namespace
