// INT 16h, the 15-key buffer, scripted keys and the end of a test run.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

TEST(Keyboard, ScriptedKeyArrivesAtItsMoment) {
  struct Case {
    pc::Clocks at;
  };
  for (const Case& c : {Case{0}, Case{5000}, Case{1193182}, Case{3600ull * 1193182}}) {
    pc::boot_virtual();
    pc::script_key(c.at, 0x1E61);
    EXPECT_EQ(pc::key_buffer_count(), 0);
    EXPECT_EQ(pc::int16_read_key(), 0x1E61);
    EXPECT_EQ(pc::now(), c.at);
  }
}

TEST(Keyboard, KeyTestSeesTheKeyOnlyFromItsMoment) {
  pc::boot_virtual();
  pc::script_key(20 * pc::kIdleStep, 0x011B);
  int polls = 0;
  while (!pc::dos_key_waiting()) ++polls;
  EXPECT_GE(pc::now(), 20 * pc::kIdleStep);
  // Each empty test lets one idle step pass; the key that came during the
  // 20th step is seen from the second test after it.
  EXPECT_EQ(polls, 21);
  EXPECT_EQ(pc::int16_read_key(), 0x011B);
}

TEST(Keyboard, BufferHolds15KeysAndDropsTheRest) {
  pc::boot_virtual();
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc::key_buffer_push(static_cast<std::uint16_t>(0x1000 + i)));
  EXPECT_FALSE(pc::key_buffer_push(0x2000));
  EXPECT_EQ(pc::key_buffer_count(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::int16_read_key(), 0x1000 + i);
  EXPECT_EQ(pc::key_buffer_count(), 0);
}

TEST(Keyboard, ScriptedKeysBeyondAFullBufferAreLost) {
  pc::boot_virtual();
  for (int i = 0; i < 20; ++i) pc::script_key(100, static_cast<std::uint16_t>(0x3000 + i));
  pc::script_key(10 * pc::kIdleStep, 0x4000);
  EXPECT_FALSE(pc::dos_key_waiting());  // they came while it slept
  EXPECT_FALSE(pc::dos_key_waiting());
  EXPECT_TRUE(pc::dos_key_waiting());
  EXPECT_EQ(pc::key_buffer_count(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::int16_read_key(), 0x3000 + i);
  EXPECT_EQ(pc::int16_read_key(), 0x4000);
}

TEST(Keyboard, WaitingForAKeyThatCannotComeHalts) {
  pc::boot_virtual();
  pc::script_key(1000, 0x1C0D);
  EXPECT_EQ(pc::int16_read_key(), 0x1C0D);
  EXPECT_THROW(pc::int16_read_key(), pc::Halt);
  EXPECT_THROW(pc::dos_key_waiting(), pc::Halt);
}

TEST(Keyboard, AnEventStillToComeKeepsTheWaitGoing) {
  pc::boot_virtual();
  pc::at_time(50 * pc::kIdleStep, [] { pc::key_buffer_push(0x3920); });
  EXPECT_EQ(pc::int16_read_key(), 0x3920);
}

TEST(TimeLimit, PassingItStopsTheNextKeyTestOrPortAccess) {
  struct Case {
    int what;  // 0 key read, 1 key test loop, 2 port read loop
  };
  for (const Case& c : {Case{0}, Case{1}, Case{2}}) {
    pc::boot_virtual();
    const pc::Clocks limit = 2 * static_cast<pc::Clocks>(pc::kInputClockHz);
    pc::set_time_limit(limit);
    pc::script_key(2 * limit, 0x1C0D);  // too late
    try {
      if (c.what == 0) pc::int16_read_key();
      if (c.what == 1)
        while (!pc::dos_key_waiting()) {
        }
      if (c.what == 2)
        for (;;) pc::in(0x379);
      ADD_FAILURE() << "not stopped";
    } catch (const pc::Halt&) {
      EXPECT_GT(pc::now(), limit);
      EXPECT_LE(pc::now(), limit + pc::kIdleStep);
    }
  }
}

TEST(TimeLimit, WithALimitAnEmptyWaitRunsUpToIt) {
  pc::boot_virtual();
  pc::set_time_limit(500000);
  EXPECT_THROW(pc::int16_read_key(), pc::Halt);
  EXPECT_GT(pc::now(), 500000u);
}

}  // namespace

namespace {

TEST(TimeLimit, AProgramWaitingOnTheTickCountAloneStillGetsThere) {
  pc::boot_virtual(pc::CalendarStart{2000, 1, 1, 0, 0, 0});
  const std::uint32_t until = pc::int1a_read_ticks().ticks + 18;
  while (pc::int1a_read_ticks().ticks < until) {
  }
  EXPECT_GE(pc::now(), 18u * 65536);
  pc::set_time_limit(pc::now() + 1000);
  EXPECT_THROW(
      {
        for (;;) pc::int1a_read_ticks();
      },
      pc::Halt);
}

}  // namespace
