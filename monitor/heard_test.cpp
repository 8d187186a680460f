// The heard list: what is recorded for each frame, which entry a new
// station takes, and the ALT-N screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "config/settings.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/ax25_ref.h"
#include "ui/video.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void hear(const ax25_ref::Frame& f) {
  Bytes image = ax25_ref::raw_image(ax25_ref::encode(f));
  Frame* frame = frame_parse(reinterpret_cast<const RawFrame*>(image.data()));
  ASSERT_NE(frame, nullptr);
  heard_update(frame);
  frame_free(frame);
}

ax25_ref::Frame from(const std::string& source, std::uint8_t control = 0x03, const std::string& info = "",
                     int digis = 0) {
  ax25_ref::Frame f = ax25_ref::command(source, "ID", control, info);
  for (int i = 0; i < digis; ++i) f.digis.push_back({"RELAY" + std::to_string(i), true, 3});
  return f;
}

ax25_ref::Frame pid(ax25_ref::Frame f, std::uint8_t p) {
  f.pid = p;
  return f;
}

std::string call_of(const HeardEntry& e) { return format_call(e.call); }

void pass_seconds(int s) { pc::stall(static_cast<pc::Clocks>(pc::kInputClockHz * s)); }

class Heard : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot_virtual();
    heard_init();
  }
};

TEST_F(Heard, FramesRecordedByKind) {
  struct Case {
    const char* name;
    ax25_ref::Frame frame;
    std::int32_t bytes;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"UI text", from("S", 0x03, "hello"), 5, 0x11},
      {"I text via one", from("S", 0x02, "abc", 1), 3, 0x10},
      {"UI NET/ROM", pid(from("S", 0x03, "xy"), 0xCF), 2, 0x19},
      {"I NET/ROM via two", pid(from("S", 0x00, "xyz", 2), 0xCF), 3, 0x18},
      {"UI IP", pid(from("S", 0x03, "1234"), 0xCC), 4, 0x15},
      {"UI ARP", pid(from("S", 0x03, "12"), 0xCD), 2, 0x15},
      {"UI other PID", pid(from("S", 0x03, "1"), 0x08), 1, 0x11},
      {"empty UI", from("S", 0x03), 0, 0x11},
      {"RR", from("S", 0x01), 0, 0x01},
      {"SABM", from("S", 0x3F), 0, 0x01},
      {"DISC via one", from("S", 0x43, "", 1), 0, 0x00},
      {"UA", ax25_ref::response("S", "ID", 0x73), 0, 0x01},
      {"DM", ax25_ref::response("S", "ID", 0x0F), 0, 0x01},
      {"FRMR with its three bytes", ax25_ref::response("S", "ID", 0x87, "abc"), 0, 0x01},
      {"SABM with extra bytes", from("S", 0x2F, "zz"), 0, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard_init();
    hear(c.frame);
    hear(c.frame);
    ASSERT_EQ(heard_count, 1);
    EXPECT_EQ(call_of(heard_list[0]), "S");
    EXPECT_EQ(heard_list[0].frames, 2);
    EXPECT_EQ(heard_list[0].bytes, 2 * c.bytes);
    EXPECT_EQ(heard_list[0].flags, c.flags);
  }
}

TEST_F(Heard, EachSsidIsAStation) {
  hear(from("A"));
  hear(from("A-1"));
  hear(from("A"));
  ASSERT_EQ(heard_count, 2);
  EXPECT_EQ(call_of(heard_list[0]), "A");
  EXPECT_EQ(heard_list[0].frames, 2);
  EXPECT_EQ(call_of(heard_list[1]), "A-1");
  EXPECT_EQ(heard_list[1].frames, 1);
}

TEST_F(Heard, DirectFlagOnceAFrameCameWithoutDigipeaters) {
  hear(from("S", 0x03, "", 1));
  EXPECT_EQ(heard_list[0].flags & 0x01, 0);
  hear(from("S", 0x03, "", 2));
  EXPECT_EQ(heard_list[0].flags & 0x01, 0);
  hear(from("S", 0x01));
  EXPECT_EQ(heard_list[0].flags & 0x01, 0x01);
  hear(from("S", 0x03, "", 1));
  EXPECT_EQ(heard_list[0].flags & 0x01, 0x01);
}

TEST_F(Heard, TimeOfTheLastFrame) {
  hear(from("S"));
  EXPECT_STREQ(heard_time(heard_list[0].last_heard), "14:03:09");
  pass_seconds(75);
  hear(from("T"));
  hear(from("S"));
  EXPECT_STREQ(heard_time(heard_list[0].last_heard), "14:04:24");
  EXPECT_EQ(heard_list[0].last_heard, heard_list[1].last_heard);
}

TEST(HeardTime, LocalTimeOfDay) {
  pc::boot_virtual({2001, 2, 3, 4, 5, 6});
  EXPECT_STREQ(heard_time(pc::calendar_now()), "04:05:06");
  EXPECT_STREQ(heard_time(pc::calendar_now() + 3600 * 19 + 60 * 54 + 53), "23:59:59");
  EXPECT_STREQ(heard_time(pc::calendar_now() + 3600 * 19 + 60 * 54 + 54), "00:00:00");
}

TEST_F(Heard, TwentiethStationTakesTheOldestEntry) {
  for (int i = 0; i < 19; ++i) {
    hear(from("S" + std::to_string(i)));
    pass_seconds(1);
  }
  ASSERT_EQ(heard_count, 19);
  hear(from("S0"));  // S1 is now the least recently heard
  hear(from("NEW", 0x03, "", 1));
  EXPECT_EQ(heard_count, 19);
  EXPECT_EQ(call_of(heard_list[0]), "S0");
  EXPECT_EQ(heard_list[0].frames, 2);
  EXPECT_EQ(call_of(heard_list[1]), "NEW");
  EXPECT_EQ(heard_list[1].frames, 1);
  EXPECT_EQ(heard_list[1].bytes, 0);
  EXPECT_EQ(heard_list[1].flags, 0x10);  // nothing kept of S1
  EXPECT_EQ(call_of(heard_list[2]), "S2");
}

TEST_F(Heard, AmongEqualTimesTheFirstInTableOrderGoes) {
  for (int i = 0; i < 19; ++i) hear(from("S" + std::to_string(i)));
  pass_seconds(2);
  hear(from("S0"));
  hear(from("S1"));
  hear(from("NEW"));
  EXPECT_EQ(call_of(heard_list[2]), "NEW");
  hear(from("NEW2"));
  EXPECT_EQ(call_of(heard_list[3]), "NEW2");
  EXPECT_EQ(heard_count, 19);
}

}  // namespace
