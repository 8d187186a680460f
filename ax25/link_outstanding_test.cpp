// The link with I frames outstanding at the remote: what loss, REJ, RNR and
// polls do to them, as rows of scenarios. The remote's frames come from the
// tests' own AX.25 coder; what the link sends is taken off the air.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/peer.h"
#include "ui/video.h"

namespace {

using ax25_ref::command;
using ax25_ref::response;
using peer::Heard;

constexpr const char* REMOTE = "REMOTE";

// Control bytes as the standard writes them, not from the program's names.
std::uint8_t s_frame(int type, int nr, bool pf) { return static_cast<std::uint8_t>(nr << 5 | (pf ? 0x10 : 0) | type); }
constexpr int RR = 0x01, RNR = 0x05, REJ = 0x09;

// What the link sent: the N(S) of its I frames, and its other frames.
struct Sent {
  std::vector<int> iframes;
  std::vector<std::uint8_t> others;
};
Sent split(const std::vector<Heard>& frames) {
  Sent s;
  for (const Heard& h : frames) {
    if (h.is_i())
      s.iframes.push_back(h.ns());
    else
      s.others.push_back(h.control);
  }
  return s;
}

class Outstanding : public ::testing::Test {
 protected:
  peer::Rig rig;

  // Connected by the remote, then three I frames of three bytes out, N(S)
  // 0, 1 and 2, none acknowledged.
  void three_out() {
    Settings.paclen = 3;
    Settings.check = 30;
    rig.input(command(REMOTE, peer::kStation, 0x3F));
    rig.sent();
    ASSERT_EQ(Link.state, LINK_CONNECTED);
    link_send("aaabbbccc", 9);
    link_tick();
    ASSERT_EQ(split(rig.sent()).iframes, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(Link.unacked, 3);
  }
  // T1 runs out with the frames still out: a poll, and recovery.
  void timed_out() {
    link_timer_event(1);
    rig.sent();
    ASSERT_EQ(Link.state, LINK_RECOVERY);
  }
  // The frame from the remote, then one pass of the link's service.
  Sent answer(const ax25_ref::Frame& f) {
    rig.input(f);
    link_tick();
    return split(rig.sent());
  }
  void down() {
    Link.disc_reason = 1;
    link_set_state(LINK_DISCONNECTED);
    term_clear();
  }
};

// In recovery, with N(S) 0..2 out and the remote having taken N(S) 0.
TEST_F(Outstanding, RecoveryAnswersWithFramesStillOut) {
  struct Row {
    const char* name;
    bool from_busy;  // the remote said RNR before
    ax25_ref::Frame frame;
    std::vector<int> resent;
    std::vector<std::uint8_t> others;
    std::uint16_t state;
    std::uint16_t remote_busy;
    bool t1_running;
  };
  const Row rows[] = {
      {"RR F", false, response(REMOTE, peer::kStation, s_frame(RR, 1, true)), {1, 2}, {}, LINK_RECOVERY, 0, true},
      {"RNR F", false, response(REMOTE, peer::kStation, s_frame(RNR, 1, true)), {}, {}, LINK_RECOVERY, 1, false},
      {"REJ F", true, response(REMOTE, peer::kStation, s_frame(REJ, 1, true)), {1, 2}, {}, LINK_RECOVERY, 0, true},
      {"REJ", true, response(REMOTE, peer::kStation, s_frame(REJ, 1, false)), {1, 2}, {}, LINK_RECOVERY, 0, true},
      {"REJ P", false, command(REMOTE, peer::kStation, s_frame(REJ, 1, true)), {1, 2}, {0x11}, LINK_RECOVERY, 0, true},
      {"RR", false, response(REMOTE, peer::kStation, s_frame(RR, 1, false)), {}, {}, LINK_RECOVERY, 0, true},
      {"RR F, all taken",
       true,
       response(REMOTE, peer::kStation, s_frame(RR, 3, true)),
       {},
       {},
       LINK_CONNECTED,
       0,
       false},
      {"REJ F, all taken",
       true,
       response(REMOTE, peer::kStation, s_frame(REJ, 3, true)),
       {},
       {},
       LINK_CONNECTED,
       0,
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    three_out();
    timed_out();
    if (r.from_busy) {
      answer(response(REMOTE, peer::kStation, s_frame(RNR, 0, false)));
      ASSERT_EQ(Link.remote_busy, 1);
    }
    const Sent sent = answer(r.frame);
    EXPECT_EQ(sent.iframes, r.resent);
    EXPECT_EQ(sent.others, r.others);
    EXPECT_EQ(Link.state, r.state);
    EXPECT_EQ(Link.remote_busy, r.remote_busy);
    EXPECT_EQ(Link.t1_deadline != 0, r.t1_running);
    down();
  }
}

// UA in either connected state clears the remote's busy flag; so does REJ.
TEST_F(Outstanding, BusyClearedByUaAndRej) {
  struct Row {
    const char* name;
    bool recovering;
    ax25_ref::Frame frame;
    std::vector<int> resent;
  };
  const Row rows[] = {
      {"UA connected", false, response(REMOTE, peer::kStation, 0x63), {}},
      {"UA recovery", true, response(REMOTE, peer::kStation, 0x63), {}},
      {"REJ connected", false, response(REMOTE, peer::kStation, s_frame(REJ, 0, false)), {0, 1, 2}},
      {"REJ recovery", true, response(REMOTE, peer::kStation, s_frame(REJ, 0, false)), {0, 1, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    three_out();
    if (r.recovering) timed_out();
    answer(response(REMOTE, peer::kStation, s_frame(RNR, 0, false)));
    ASSERT_EQ(Link.remote_busy, 1);
    const Sent sent = answer(r.frame);
    EXPECT_EQ(Link.remote_busy, 0);
    EXPECT_EQ(sent.iframes, r.resent);
    down();
  }
}

// The retry count: back to 0 when an acknowledgement frees a frame, and
// kept when it frees none.
TEST_F(Outstanding, AcknowledgementThatFreesAFrameStartsTheCountAgain) {
  struct Row {
    int nr;
    std::uint16_t retries;
  };
  for (const Row r : {Row{0, 3}, Row{1, 0}, Row{3, 0}}) {
    SCOPED_TRACE(r.nr);
    three_out();
    for (int i = 0; i < 3; ++i) timed_out();
    ASSERT_EQ(Link.retries, 3);
    answer(response(REMOTE, peer::kStation, s_frame(RR, r.nr, false)));
    EXPECT_EQ(Link.retries, r.retries);
    down();
  }
}

// A remote that answers every poll is never given up, however low the limit:
// each time-out in the connected state counts from 0.
TEST_F(Outstanding, RemoteAnsweringEveryPollIsKept) {
  for (int limit : {1, 2, 7}) {
    SCOPED_TRACE(limit);
    Settings.retry = static_cast<std::int16_t>(limit);
    three_out();
    answer(response(REMOTE, peer::kStation, s_frame(RR, 3, false)));
    ASSERT_EQ(Link.unacked, 0);
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(round);
      link_timer_event(3);
      const Sent poll = split(rig.sent());
      ASSERT_EQ(poll.others, (std::vector<std::uint8_t>{0x11}));  // RR P
      ASSERT_EQ(Link.retries, 1);
      answer(response(REMOTE, peer::kStation, s_frame(RR, 3, true)));
      ASSERT_EQ(Link.state, LINK_CONNECTED);
    }
    down();
  }
}

// The poll after a time-out repeats the oldest frame still out when it is
// not above pthresh, else it is an RR.
TEST_F(Outstanding, PollRepeatsTheOldestFrameNotAbovePthresh) {
  struct Row {
    int pthresh;
    std::vector<int> iframe;  // N(S) of the I frame poll
    std::vector<std::uint8_t> others;
  };
  const Row rows[] = {
      {0, {}, {0x11}}, {2, {}, {0x11}}, {3, {1}, {}}, {4, {1}, {}}, {256, {1}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pthresh);
    Settings.pthresh = static_cast<std::int16_t>(r.pthresh);
    three_out();
    answer(response(REMOTE, peer::kStation, s_frame(RR, 1, false)));  // N(S) 0 taken
    link_timer_event(1);
    const std::vector<Heard> frames = rig.sent();
    ASSERT_EQ(frames.size(), 1u) << peer::describe(frames);
    const Sent sent = split(frames);
    EXPECT_EQ(sent.iframes, r.iframe);
    EXPECT_EQ(sent.others, r.others);
    EXPECT_TRUE(frames[0].pf());
    EXPECT_EQ(frames[0].cmdresp, 1);
    if (frames[0].is_i()) {
      EXPECT_EQ(frames[0].info, "bbb");
    }
    down();
  }
}

// A disconnect while the connection attempt is still under way: DISC
// without P at once, and the retry count starts again for the DISC.
TEST_F(Outstanding, DisconnectDuringAConnectionAttempt) {
  for (int earlier : {0, 1, 2}) {
    SCOPED_TRACE(earlier);
    Settings.retry = 2;
    Link.path = Frame{};
    ASSERT_EQ(parse_path(REMOTE, Link.path), 1);
    Link.path.source = Settings.mycall;
    Link.path.pid = 0xF0;
    link_connect();
    rig.sent();
    for (int i = 0; i < earlier; ++i) {
      link_timer_event(1);
      rig.sent();
    }
    ASSERT_EQ(Link.state, LINK_CONNECTING);
    link_disconnect();
    EXPECT_EQ(split(rig.sent()).others, (std::vector<std::uint8_t>{0x43}));
    EXPECT_EQ(Link.state, LINK_DISCONNECTING);
    EXPECT_EQ(Link.retries, 0);
    EXPECT_NE(Link.t1_deadline, 0u);
    // Two retries of the DISC, then the limit.
    for (int i = 0; i < 2; ++i) {
      link_timer_event(1);
      EXPECT_EQ(split(rig.sent()).others, (std::vector<std::uint8_t>{0x53}));
    }
    link_timer_event(1);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(Link.state, LINK_DISCONNECTED);
    EXPECT_EQ(Link.disc_reason, 3);
    term_clear();
  }
}

// Received text in the normal attribute, the frame-reject message in the
// inverse one; all five attributes differ here.
TEST_F(Outstanding, TextInNormalFrameRejectInInverse) {
  Settings.normal = 0x02;
  Settings.inverse = 0x70;
  Settings.bright = 0x0F;
  Settings.status = 0x1E;
  Settings.message = 0x4E;
  three_out();
  term_clear();
  rig.input(command(REMOTE, peer::kStation, 0x00, "text\r"));  // N(S) 0, N(R) 0
  rig.input(response(REMOTE, peer::kStation, 0x87));
  struct Row {
    const char* text;
    std::uint8_t attr;
  };
  for (const Row r : {Row{"text", 0x02}, Row{"** Fatal -- Frame reject received.  Resetting link...", 0x70}}) {
    SCOPED_TRACE(r.text);
    int row = -1;
    for (int i = 0; i < 22 && row < 0; ++i)
      if (pc::row_text(i).rfind(r.text, 0) == 0) row = i;
    ASSERT_GE(row, 0) << pc::screen_text();
    for (int c = 0; r.text[c] != '\0'; ++c) EXPECT_EQ(pc::cell(row, c).attr, r.attr) << c;
  }
}

}  // namespace
