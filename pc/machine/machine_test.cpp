// Events at virtual moments, stalls, and the end of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

TEST(Events, FireInTimeOrderAtTheirMoment) {
  pc::boot_virtual();
  std::vector<std::pair<int, pc::Clocks>> fired;
  const pc::Clocks moments[] = {3000, 1000, 2000, 2000};
  for (int i = 0; i < 4; ++i) {
    pc::at_time(moments[i], [i, &fired] { fired.emplace_back(i, pc::now()); });
  }
  pc::stall(10000);  // one big step passes all four
  const std::vector<std::pair<int, pc::Clocks>> expected = {{1, 1000}, {2, 2000}, {3, 2000}, {0, 3000}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(pc::now(), 10000u);
}

TEST(Events, CancelledEventsDoNotFire) {
  pc::boot_virtual();
  int fired = 0;
  const int a = pc::at_time(100, [&] { ++fired; });
  pc::at_time(200, [&] { fired += 10; });
  pc::cancel_event(a);
  pc::cancel_event(a);
  pc::cancel_event(12345);
  pc::stall(1000);
  EXPECT_EQ(fired, 10);
}

TEST(Events, AnEventMayScheduleAndStall) {
  pc::boot_virtual();
  std::vector<pc::Clocks> seen;
  pc::at_time(100, [&] {
    seen.push_back(pc::now());
    pc::at_time(150, [&] { seen.push_back(pc::now()); });
    pc::stall(500);  // the CPU loses 500 clocks here
  });
  pc::at_time(300, [&] { seen.push_back(pc::now()); });
  pc::stall(200);
  EXPECT_EQ(seen, (std::vector<pc::Clocks>{100, 150, 300}));
  EXPECT_EQ(pc::now(), 700u);
}

// The clock is read between schedulings, as a polling loop reads it: an
// event scheduled later for an earlier moment still fires at that moment,
// and port reads see each event at the first read past it.
TEST(Events, ScheduledBetweenReadsOfTheClock) {
  pc::boot_virtual();
  std::vector<std::pair<int, pc::Clocks>> fired;
  pc::at_time(1000, [&] { fired.emplace_back(0, pc::now()); });
  EXPECT_EQ(pc::now(), 0u);
  pc::stall(300);
  pc::at_time(500, [&] { fired.emplace_back(1, pc::now()); });
  pc::at_time(301, [&] { fired.emplace_back(2, pc::now()); });
  std::vector<pc::Clocks> reads_seeing;
  for (std::size_t seen = 0; pc::now() < 1200;) {
    (void)pc::in(0x379);
    if (fired.size() != seen) reads_seeing.push_back(pc::now());
    seen = fired.size();
  }
  EXPECT_EQ(fired, (std::vector<std::pair<int, pc::Clocks>>{{2, 301}, {1, 500}, {0, 1000}}));
  EXPECT_EQ(reads_seeing, (std::vector<pc::Clocks>{301, 500, 1000}));
}

TEST(Events, PortReadsStopAtTheTimeLimit) {
  pc::boot_virtual();
  pc::set_time_limit(5000);
  pc::Clocks last = 0;
  EXPECT_THROW(
      for (;;) {
        (void)pc::in(0x379);
        last = pc::now();
      },
      pc::Halt);
  EXPECT_EQ(last, 5001u);
  pc::set_time_limit(0);
}

TEST(Events, TimerInterruptAndEventsKeepTheirOrder) {
  pc::boot_virtual(pc::CalendarStart{2000, 1, 1, 0, 0, 0});
  std::vector<std::uint32_t> ticks_seen;
  for (pc::Clocks at : {65535u, 65536u, 65537u}) pc::at_time(at, [&] { ticks_seen.push_back(pc::bios_ticks()); });
  pc::stall(100000);
  EXPECT_EQ(ticks_seen, (std::vector<std::uint32_t>{0, 1, 1}));
}

TEST(Machine, ExitProgramThrowsTheMaskedStatus) {
  struct Case {
    int status, expected;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{-1, 255}, Case{256 + 7, 7}}) {
    try {
      pc::exit_program(c.status);
    } catch (const pc::Exit& e) {
      EXPECT_EQ(e.status, c.expected);
    }
  }
}

TEST(Machine, BootResetsTheMachine) {
  pc::boot_virtual();
  pc::int10_teletype('x', 0x70);
  pc::key_buffer_push(0x1E61);
  pc::cli();
  pc::stall(1000);
  pc::random15();
  pc::boot_virtual();
  EXPECT_EQ(pc::now(), 0u);
  EXPECT_EQ(pc::cell(0, 0).ch, ' ');
  EXPECT_EQ(pc::key_buffer_count(), 0);
  EXPECT_TRUE(pc::interrupts_enabled());
  EXPECT_EQ(pc::random15(), 41);
  EXPECT_EQ(pc::port_device(), nullptr);
  EXPECT_TRUE(pc::virtual_clock());
  EXPECT_EQ(pc::clock_lag(), 0u);
}

TEST(Cp437, GlyphTable) {
  struct Case {
    std::uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x10, "►"}, {0x1B, "←"},
      {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9B, "¢"}, {0xB3, "│"},
      {0xC9, "╔"}, {0xDB, "█"}, {0xE0, "α"}, {0xE3, "π"}, {0xF8, "°"}, {0xFB, "√"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(pc::cp437_utf8(c.byte), c.glyph) << int(c.byte);
}

}  // namespace

namespace {

// A program's idle loop for an hour of virtual time: ticks, calendar and
// the counter agree with each other at the end.
TEST(Machine, AnHourOfAnIdleProgramLoop) {
  pc::boot_virtual(pc::CalendarStart{1993, 8, 10, 14, 0, 0});
  const std::uint32_t ticks0 = pc::int1a_read_ticks().ticks;
  const std::time_t t0 = pc::calendar_now();
  const pc::Clocks hour = static_cast<pc::Clocks>(3600 * pc::kInputClockHz);
  pc::set_time_limit(hour);
  long loops = 0;
  try {
    for (;;) {
      pc::dos_key_waiting();
      pc::in(0x379);
      pc::int1a_read_ticks();
      ++loops;
    }
  } catch (const pc::Halt&) {
  }
  EXPECT_GT(loops, 3000000);  // one idle step (1 ms) each
  EXPECT_EQ(pc::calendar_now() - t0, 3600);
  EXPECT_EQ(pc::bios_ticks() - ticks0, 65543u);  // 3600 s x 18.2065 ticks/s
}

}  // namespace

// A device's messages reach the program in order, once each, and are all
// kept for standard error at exit; a new boot starts with none.
TEST(DeviceMessages, TakenInOrderAndKeptForExit) {
  pc::boot_virtual();
  pc::device_message("TNC lost");
  pc::device_message("TNC back");
  std::string text;
  ASSERT_TRUE(pc::device_message_take(text));
  EXPECT_EQ(text, "TNC lost");
  ASSERT_TRUE(pc::device_message_take(text));
  EXPECT_EQ(text, "TNC back");
  EXPECT_FALSE(pc::device_message_take(text));
  EXPECT_EQ(pc::device_messages(), (std::vector<std::string>{"TNC lost", "TNC back"}));
  pc::boot_virtual();
  EXPECT_FALSE(pc::device_message_take(text));
  EXPECT_TRUE(pc::device_messages().empty());
}
