// Calendar time and rand() on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

TEST(Calendar, VirtualCalendarAdvancesWithVirtualTime) {
  struct Case {
    pc::Clocks after;
    int year, month, day, hour, minute, second, weekday;
  };
  const Case cases[] = {
      {0, 1993, 8, 10, 14, 3, 9, 2},
      {1193181, 1993, 8, 10, 14, 3, 9, 2},
      {1193182, 1993, 8, 10, 14, 3, 10, 2},
      {3600ull * 1193182, 1993, 8, 10, 15, 3, 9, 2},
      {10ull * 3600 * 1193182, 1993, 8, 11, 0, 3, 9, 3},
  };
  for (const Case& c : cases) {
    pc::boot_virtual();  // 1993-08-10 14:03:09, a Tuesday
    pc::stall(c.after);
    const std::tm tm = pc::calendar_local(pc::calendar_now());
    EXPECT_EQ(tm.tm_year + 1900, c.year);
    EXPECT_EQ(tm.tm_mon + 1, c.month);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.minute);
    EXPECT_EQ(tm.tm_sec, c.second);
    EXPECT_EQ(tm.tm_wday, c.weekday);
  }
}

TEST(Calendar, VirtualCalendarIgnoresTheTimeZone) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  pc::boot_virtual(pc::CalendarStart{2024, 12, 31, 23, 59, 59});
  pc::stall(1193182);
  const std::tm tm = pc::calendar_local(pc::calendar_now());
  EXPECT_EQ(tm.tm_year + 1900, 2025);
  EXPECT_EQ(tm.tm_yday, 0);
  EXPECT_EQ(tm.tm_hour, 0);
  char text[32];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &tm);
  EXPECT_STREQ(text, "Wed Jan 01 00:00:00 2025");
}

TEST(Random, TheDosCompilersSequenceFromEveryBoot) {
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int boot = 0; boot < 2; ++boot) {
    pc::boot_virtual();
    for (int v : expected) EXPECT_EQ(pc::random15(), v);
  }
}

}  // namespace
