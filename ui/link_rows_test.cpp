// The link's rows of the status screen, read off the screen while it waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/address.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/popup.h"
#include "ui/video.h"

namespace {

using program::Program;

// Each test drives status_screen() on a running program with an attached TestAir. The fixture
// fills Link by hand, so the rows depend on those fields and not on frames from the air.
// start_time is set last, from the same clock that the screen reads.
class LinkRows : public ::testing::Test {
 protected:
  Program run{"", ""};
  radio::TestAir air;
  void SetUp() override {
    run.attach(&air);
    program::start_modules();
    term_clear();
    pc::set_time_limit(program::at_seconds(30));
    start_time = pc::calendar_now();
  }
  // Rows 1-22 while the status screen waits for its key.
  std::vector<std::string> status_rows() {
    // status_screen() blocks until a key comes, so both events are queued before the call: at +0.5
    // s the rows are copied while they are still on the screen, and at +1.0 s the key ends the
    // wait. After that the window is cleared and there is nothing left to read.
    std::vector<std::string> shown;
    const double now = program::seconds_now();
    run.at(now + 0.5, [&] {
      for (int r = 1; r <= 22; ++r) shown.push_back(Program::row(r));
    });
    run.key(now + 1.0, 0x1E61);
    status_screen();
    return shown;
  }
  // The path source is set before parse_path(), as connect_prompt() does it. A failed ASSERT
  // leaves only this helper, not the test that called it.
  static void connected_to(const char* path) {
    Link.path.source = Settings.mycall;
    ASSERT_EQ(parse_path(path, Link.path), 1);
    Link.state = LINK_CONNECTED;
  }
};

struct Case {
  const char* name;
  const char* path;
  std::uint16_t state, vs, vr, unacked, retries;
  // The expected rows show the scale: 91 ticks read as 5.0 s, 18 as 1.0 s and 3276 as 179.9 s,
  // about 18.2 ticks a second.
  std::uint32_t t1_ticks, t3_ticks;  // from now; 0 stopped
  const char* rows[3];
};

TEST_F(LinkRows, StateNumbersTimersAndPath) {
  const Case cases[] = {
      {"two outstanding, a retry, T1 running",
       "DL1ABC-7",
       LINK_CONNECTED,
       5,
       3,
       2,
       1,
       91,
       0,
       {"|      Link connected  V(S) 5  V(R) 3  V(A) 3  outstanding 2  retries 1",
        "|      Station DL1ABC-7  T1 5.0 s  T3 stopped", "|      Path direct"}},
      {"all acknowledged, T3 running",
       "N0XYZ",
       LINK_CONNECTED,
       4,
       6,
       0,
       0,
       0,
       3276,
       {"|      Link connected  V(S) 4  V(R) 6  V(A) 4  outstanding 0  retries 0",
        "|      Station N0XYZ  T1 stopped  T3 179.9 s", "|      Path direct"}},
      {"V(A) behind a wrapped V(S), through digipeaters",
       "DL1ABC via DB0AAA-1,DB0BBB",
       LINK_RECOVERY,
       1,
       0,
       3,
       4,
       18,
       0,
       {"|      Link timer recovery  V(S) 1  V(R) 0  V(A) 6  outstanding 3  retries 4",
        "|      Station DL1ABC  T1 1.0 s  T3 stopped", "|      Path via DB0AAA-1,DB0BBB"}},
      {"six long digipeaters fit the row",
       "DL1ABC-15 via DB0AAA-11,DB0BBB-12,DB0CCC-13,DB0DDD-14,DB0EEE-15,DB0FFF-10",
       LINK_CONNECTING,
       0,
       0,
       0,
       2,
       0,
       0,
       {"|      Link connecting  V(S) 0  V(R) 0  V(A) 0  outstanding 0  retries 2",
        "|      Station DL1ABC-15  T1 stopped  T3 stopped",
        "|      Path via DB0AAA-11,DB0BBB-12,DB0CCC-13,DB0DDD-14,DB0EEE-15,DB0FFF-10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so that no timer or count of the case before shows up in its
    // rows. connected_to() leaves the state at LINK_CONNECTED, and the case's own state then
    // replaces it.
    Link = LinkRecord{};
    connected_to(c.path);
    Link.state = c.state;
    Link.send_next = c.vs;
    Link.recv_next = c.vr;
    // V(A) is not stored here. The row derives it from V(S) less the outstanding frames, modulo 8:
    // 5 - 2 gives 3, and 1 - 3 wraps to 6.
    Link.unacked = Link.queued = c.unacked;
    Link.retries = c.retries;
    const std::uint32_t now = read_ticks();
    // A deadline of 0 means a stopped timer, so 0 must stay 0 and not become the present tick
    // count.
    Link.t1_deadline = c.t1_ticks != 0 ? now + c.t1_ticks : 0;
    Link.t3_deadline = c.t3_ticks != 0 ? now + c.t3_ticks : 0;
    const std::vector<std::string> shown = status_rows();
    ASSERT_EQ(shown.size(), 22u);
    for (int i = 0; i < 3; ++i) {
      // shown[0] is row 1, so index 17 is row 18, the first link row when no capture line runs
      // over. The longest path here, with six digipeaters, makes 16 + 59 = 75 characters and stays
      // within the 80 columns.
      EXPECT_EQ(shown[static_cast<std::size_t>(17 + i)], c.rows[i]) << "row " << 18 + i;
      EXPECT_LE(shown[static_cast<std::size_t>(17 + i)].size(), 80u);
    }
    EXPECT_EQ(shown[2], "");  // the Part's rows where they were
    EXPECT_EQ(shown[14], "|             0 frames transmitted");
    EXPECT_EQ(shown[16], "");
    EXPECT_EQ(shown[20].rfind("|      ", 0), 0u) << shown[20];  // the modem's row stays
    Link = LinkRecord{};
  }
}

TEST_F(LinkRows, WhileDisconnectedOnlyTheState) {
  Link = LinkRecord{};
  const std::vector<std::string> shown = status_rows();
  ASSERT_EQ(shown.size(), 22u);
  EXPECT_EQ(shown[17], "|      Link disconnected");
  EXPECT_EQ(shown[18], "");
  EXPECT_EQ(shown[19], "");
}

// The capture text is 21 + 40 + 23 = 84 characters, so four of them land on row 18. The link rows
// then begin on row 19, and the third, the path, is dropped because row 21 belongs to the modem.
TEST_F(LinkRows, ALongCaptureLineKeepsItsSecondRow) {
  // 84 characters: the line runs on into row 18.
  const std::string name(40, 'C');
  capture_open(name.c_str());
  const std::string text(12345, 'x');
  term_write(0x07, text.data(), static_cast<std::uint16_t>(text.size()));
  term_clear();
  Link = LinkRecord{};
  connected_to("DL1ABC via DB0AAA");
  const std::vector<std::string> shown = status_rows();
  // Closed before the first ASSERT, so that a failure there does not leave the capture open for
  // the next test.
  capture_close();
  ASSERT_EQ(shown.size(), 22u);
  const std::string capture = "|       Capturing to " + name + " (12345 bytes captured)";
  EXPECT_EQ(shown[16] + shown[17], capture);
  EXPECT_EQ(shown[18].rfind("|      Link connected  V(S) 0", 0), 0u) << shown[18];
  EXPECT_EQ(shown[19].rfind("|      Station DL1ABC  T1 stopped", 0), 0u) << shown[19];
  Link = LinkRecord{};
}

}  // namespace
