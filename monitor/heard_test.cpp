// The heard list: what is recorded for each frame, which entry a new
// station takes, and the ALT-N screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "config/settings.h"
#include "core/vek.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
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
    program_boot();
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

// The ALT-N screen as it stands while it waits for its key.
class HeardScreen : public Heard {
 protected:
  void SetUp() override {
    Heard::SetUp();
    pc::attach_port_device(&air);
    settings_defaults();
    video_init();
    term_clear();
  }
  void TearDown() override { pc::attach_port_device(nullptr); }
  std::vector<std::string> show() {
    std::vector<std::string> rows;
    watch(rows);
    heard_show();
    EXPECT_EQ(pc::row_text(0), "");  // cleared after the key
    return rows;
  }
  static std::string line(const std::string& call, char direct, const std::string& time, const std::string& count,
                          const std::string& bytes, const std::string& flags) {
    std::string l = "| " + call + std::string(9 - std::min<std::size_t>(9, call.size()), ' ') + direct + "  " + time +
                    "  " + count + "  " + bytes + "  " + flags;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
  }
  radio::TestAir air;

 private:
  void watch(std::vector<std::string>& rows) {
    pc::at_time(pc::now() + 1000, [this, &rows] {
      if (pc::row_text(21).find("Press any key to resume") == std::string::npos) return watch(rows);
      for (int r = 0; r < 22; ++r) rows.push_back(pc::row_text(r));
      pc::key_buffer_push(0x1C0D);
    });
  }
};

TEST_F(HeardScreen, NoneHeard) {
  std::vector<std::string> rows = show();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0], std::string(26, ' ') + "   Nodes Recently Heard");
  EXPECT_EQ(rows[1], "|      ***** None heard *****");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[21], std::string(26, ' ') + "  Press any key to resume");
}

TEST_F(HeardScreen, ExampleLine) {
  for (int i = 0; i < 12; ++i) hear(from("STN-5", 0x03, std::string(i < 10 ? 28 : 30, 't')));
  std::vector<std::string> rows = show();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[1], "| Node          Time    Count  Bytes  Flags");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3],
            "| STN-5    " + std::string(" ") + "  " + "14:03:09" + "  " + "  12" + "  " + "   340" + "  " + "Text");
  EXPECT_EQ(rows[4], "");
}

TEST_F(HeardScreen, NewestFirstWithFlagsAndWideCounts) {
  hear(from("OLD", 0x01, "", 1));  // 14:03:09, via a digipeater, no text
  pass_seconds(61);
  hear(pid(from("NR", 0x03, "abcd"), 0xCF));  // 14:04:10
  hear(pid(from("IP-3", 0x00, "xy", 2), 0xCC));
  hear(pid(from("IP-3", 0x00, "z"), 0xCF));
  hear(from("SAME"));  // 14:04:10, after NR and IP-3 in the table
  pass_seconds(3600);
  hear(from("BUSY"));  // 15:04:10
  heard_list[4].frames = 12345;
  heard_list[4].bytes = 1234567;
  std::vector<std::string> rows = show();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[3], line("BUSY", ' ', "15:04:10", "12345", "1234567", "Text "));
  EXPECT_EQ(rows[4], line("NR", ' ', "14:04:10", "   1", "     4", "Text NET/ROM "));
  EXPECT_EQ(rows[5], line("IP-3", ' ', "14:04:10", "   2", "     3", "Text IP NET/ROM "));
  EXPECT_EQ(rows[6], line("SAME", ' ', "14:04:10", "   1", "     0", "Text "));
  EXPECT_EQ(rows[7], line("OLD", '*', "14:03:09", "   1", "     0", ""));
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(heard_list[0].flags, 0x00);  // the table keeps its order
}

TEST_F(HeardScreen, NineteenEntriesScrollTheTitleAway) {
  for (int i = 0; i < 19; ++i) {
    hear(from("S" + std::to_string(i)));
    pass_seconds(1);
  }
  std::vector<std::string> rows = show();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0], "| Node          Time    Count  Bytes  Flags");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], line("S18", ' ', "14:03:27", "   1", "     0", "Text "));
  EXPECT_EQ(rows[20], line("S0", ' ', "14:03:09", "   1", "     0", "Text "));
  EXPECT_EQ(rows[21], std::string(26, ' ') + "  Press any key to resume");
}

}  // namespace
