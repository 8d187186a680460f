// Connection set-up, take-down, timers and recovery of the link.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/peer.h"
#include "ui/video.h"

namespace {

using ax25_ref::command;
using ax25_ref::response;
using peer::Heard;

constexpr const char* REMOTE = "REMOTE";

std::string screen() { return pc::screen_text(); }

class LinkState : public ::testing::Test {
 protected:
  peer::Rig rig;

  void connect_local(const char* path_text = REMOTE) {
    Link.path = Frame{};
    ASSERT_EQ(parse_path(path_text, Link.path), 1);
    Link.path.source = Settings.mycall;
    Link.path.pid = 0xF0;
    link_connect();
  }
  void connected() {
    rig.input(command(REMOTE, peer::kStation, 0x3F));
    rig.sent();
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
  void text_from_remote(const std::string& text, int ns) {
    ax25_ref::Frame f = command(REMOTE, peer::kStation, static_cast<std::uint8_t>(Link.send_next << 5 | ns << 1), text);
    rig.input(f);
  }
  int count(const std::vector<Heard>& frames, std::uint8_t control) {
    int n = 0;
    for (const Heard& h : frames) n += h.control == control ? 1 : 0;
    return n;
  }
};

TEST_F(LinkState, RemoteConnectAnnouncesReversedPathThenAnswersThenSendsConnectText) {
  // Heap copies, as the configuration reader stores them (the defaults of
  // a later reset free them).
  Settings.ctext[0] = strdup("Welcome\n");
  Settings.ctext[1] = strdup("");
  Settings.ctext[2] = strdup("Bye now\n");
  Settings.ctext_count = 3;
  ax25_ref::Frame sabm = command(REMOTE, peer::kStation, 0x3F);
  for (const char* d : {"DIGI1", "DIGI2"}) {
    ax25_ref::Addr a;
    a.call = d;
    a.bit7 = true;
    sabm.digis.push_back(a);
  }
  rig.input(sabm);
  // Announced (and the link reset) before the UA went out: nothing was sent yet.
  EXPECT_NE(screen().find("***** CONNECTED to REMOTE [via DIGI2,DIGI1]"), std::string::npos) << screen();
  EXPECT_NE(pc::row_text(23).find("== REMOTE"), std::string::npos);
  link_tick();
  const std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 2u) << peer::describe(sent);
  EXPECT_EQ(sent[0].control, 0x73);
  EXPECT_EQ(sent[0].cmdresp, 2);
  EXPECT_EQ(sent[0].digis, (std::vector<std::string>{"DIGI2", "DIGI1"}));
  EXPECT_EQ(sent[1].control, 0x00);  // I frame N(S) 0, N(R) 0, the connect text packed together
  EXPECT_EQ(sent[1].cmdresp, 1);
  EXPECT_EQ(sent[1].pid, 0xF0);
  EXPECT_EQ(sent[1].info, "Welcome\rBye now\r");
  EXPECT_STREQ(Settings.ctext[0], "Welcome\r");  // changed in place
}

TEST_F(LinkState, OwnConnectSendsNoConnectText) {
  Settings.ctext[0] = strdup("Welcome\n");
  Settings.ctext_count = 1;
  connect_local();
  rig.sent();
  rig.input(response(REMOTE, peer::kStation, 0x73));
  link_tick();
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_STREQ(Settings.ctext[0], "Welcome\n");
}

TEST_F(LinkState, SecondSabmAnsweredWithoutReset) {
  connected();
  text_from_remote("one\r", 0);
  link_send("abc", 3);
  link_tick();
  rig.sent();
  ASSERT_EQ(Link.unacked, 1);
  rig.input(command(REMOTE, peer::kStation, 0x3F));
  const std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x73);
  EXPECT_EQ(Link.recv_next, 1);
  EXPECT_EQ(Link.send_next, 1);
  EXPECT_EQ(Link.unacked, 1);
  EXPECT_NE(Link.send_window[0], nullptr);
}

TEST_F(LinkState, DiscWhileConnectedAndWhileRecovering) {
  struct Case {
    bool recovering;
    std::uint8_t ua;
  };
  for (const Case c : {Case{false, 0x73}, Case{true, 0x63}}) {
    SCOPED_TRACE(c.recovering ? "recovery" : "connected");
    connected();
    if (c.recovering) {
      link_timer_event(1);
      rig.sent();
      ASSERT_EQ(Link.state, LINK_RECOVERY);
    }
    rig.input(command(REMOTE, peer::kStation, 0x53));
    const std::vector<Heard> sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].control, c.ua);
    EXPECT_EQ(Link.state, LINK_DISCONNECTED);
    EXPECT_NE(screen().find("***** DISCONNECTED from REMOTE    (remote)"), std::string::npos);
    term_clear();
  }
}

TEST_F(LinkState, RetryLimitSendsEightSabmsThenTimesOut) {
  Settings.retry = 7;
  connect_local();
  std::vector<Heard> all = rig.sent();
  for (int i = 0; i < 20 && Link.state == LINK_CONNECTING; ++i) {
    link_timer_event(1);
    for (const Heard& h : rig.sent()) all.push_back(h);
  }
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].control, 0x2F);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].control, 0x3F);
  for (const Heard& h : all) EXPECT_EQ(h.cmdresp, 1);
  EXPECT_EQ(Link.state, LINK_DISCONNECTED);
  EXPECT_NE(screen().find("***** DISCONNECTED from REMOTE    (timeout)"), std::string::npos);
}

TEST_F(LinkState, RetryZeroNeverGivesUp) {
  Settings.retry = 0;
  connect_local();
  int sabms = count(rig.sent(), 0x2F);
  for (int i = 0; i < 300; ++i) {
    link_timer_event(1);
    sabms += count(rig.sent(), 0x3F);
  }
  EXPECT_EQ(Link.state, LINK_CONNECTING);
  EXPECT_EQ(sabms, 301);
}

TEST_F(LinkState, SilentRemoteGetsSevenPollsThenDm) {
  connected();
  std::vector<Heard> all;
  for (int i = 0; i < 20 && Link.state != LINK_DISCONNECTED; ++i) {
    link_timer_event(1);
    for (const Heard& h : rig.sent()) all.push_back(h);
  }
  ASSERT_EQ(all.size(), 8u) << peer::describe(all);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(all[i].control, 0x11);
    EXPECT_EQ(all[i].cmdresp, 1);
  }
  EXPECT_EQ(all[7].control, 0x1F);
  EXPECT_EQ(all[7].cmdresp, 2);
  EXPECT_EQ(Link.disc_reason, 3);
}

TEST_F(LinkState, CheckZeroNeverPolls) {
  Settings.check = 0;
  connected();
  EXPECT_EQ(Link.t3_deadline, 0u);
  EXPECT_EQ(Link.t1_deadline, 0u);
}

TEST_F(LinkState, CheckSixtyPollsAfterTheLastAcknowledgement) {
  Settings.check = 60;
  connected();
  link_send("x", 1);
  link_tick();
  rig.sent();
  EXPECT_EQ(Link.t3_deadline, 0u);  // stopped while a frame is out
  const std::uint32_t now = read_ticks();
  rig.input(response(REMOTE, peer::kStation, 0x21));  // RR N(R) 1
  EXPECT_EQ(Link.t1_deadline, 0u);
  EXPECT_EQ(Link.t3_deadline - now, 1080u);
  link_timer_event(3);
  const std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x11);  // RR with P, N(R) 0
  EXPECT_EQ(sent[0].cmdresp, 1);
  EXPECT_EQ(Link.state, LINK_RECOVERY);
  rig.input(response(REMOTE, peer::kStation, 0x21));  // RR without F: still recovering
  EXPECT_EQ(Link.state, LINK_RECOVERY);
  rig.input(response(REMOTE, peer::kStation, 0x31));  // RR with F
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  EXPECT_NE(Link.t3_deadline, 0u);
}

TEST_F(LinkState, PollThresholdChoosesBetweenRrAndTheOldestFrame) {
  struct Case {
    int pthresh;
    std::uint8_t control;
    std::size_t info;
  };
  for (const Case c : {Case{0, 0x11, 0}, Case{80, 0x10, 40}}) {
    SCOPED_TRACE(c.pthresh);
    Settings.pthresh = static_cast<std::int16_t>(c.pthresh);
    connected();
    const std::string text(40, 'a');
    link_send(text.data(), 40);
    link_tick();
    rig.sent();
    link_timer_event(1);
    const std::vector<Heard> sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].control, c.control);
    EXPECT_EQ(sent[0].cmdresp, 1);
    EXPECT_EQ(sent[0].info.size(), c.info);
    Link.disc_reason = 1;
    link_set_state(LINK_DISCONNECTED);
  }
}

TEST_F(LinkState, RetryTimerCountsQueuedBytesAndDigipeaters) {
  Settings.frack = 3;
  connect_local("REMOTE via DIGI1,DIGI2");
  rig.sent();
  // 336 bytes waiting: two seconds of air at 1200 bit/s.
  for (int i = 0; i < 2; ++i) {
    Frame* ui = frame_alloc(150);
    ui->dest = Link.path.dest;
    ui->source = Settings.mycall;
    ui->control = 0x03;
    ui->pid = 0xF0;
    ui->info_len = 150;
    frame_send(ui);
    frame_free(ui);
  }
  ASSERT_EQ(tx_queue_bytes(), 336u);
  t1_start();
  EXPECT_EQ(Link.t1_deadline - read_ticks(), 306u);
}

TEST_F(LinkState, SecondDisconnectEndsAtOnceWithoutFrame) {
  connected();
  link_disconnect();
  std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x43);
  EXPECT_EQ(Link.state, LINK_DISCONNECTING);
  link_disconnect();
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(Link.state, LINK_DISCONNECTED);
  EXPECT_EQ(Link.disc_reason, 1);
  // The empty reason: the line ends in blanks only.
  EXPECT_NE(screen().find("***** DISCONNECTED from REMOTE\n"), std::string::npos) << screen();
}

TEST_F(LinkState, DisconnectRetriesUntilTheLimit) {
  connected();
  link_disconnect();
  std::vector<Heard> all = rig.sent();
  for (int i = 0; i < 20 && Link.state == LINK_DISCONNECTING; ++i) {
    link_timer_event(1);
    for (const Heard& h : rig.sent()) all.push_back(h);
  }
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].control, 0x43);
  EXPECT_EQ(all[7].control, 0x53);
  EXPECT_EQ(Link.disc_reason, 3);
}

TEST_F(LinkState, FrameRejectReconnectsCountingOnThenUaResets) {
  Settings.retry = 7;
  connected();
  text_from_remote("in\r", 0);
  link_send("pending", 7);
  link_tick();
  for (int i = 0; i < 3; ++i) link_timer_event(1);  // three unanswered polls
  rig.sent();
  ASSERT_EQ(Link.retries, 3);
  ax25_ref::Frame frmr = response(REMOTE, peer::kStation, 0x87);
  frmr.info = {0x00, 0x00, 0x01};
  rig.input(frmr);
  EXPECT_NE(screen().find("** Fatal -- Frame reject received.  Resetting link..."), std::string::npos);
  std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x2F);
  EXPECT_EQ(sent[0].dest, REMOTE);
  EXPECT_EQ(Link.state, LINK_CONNECTING);
  EXPECT_EQ(Link.recv_next, 1);  // kept until the UA
  EXPECT_EQ(Link.queued, 1);
  EXPECT_EQ(rx_frmr_frames, 1u);
  // The count goes on: 4 more SABMs with P reach the limit of 7.
  int retries_sent = 0;
  for (int i = 0; i < 3; ++i) {
    link_timer_event(1);
    retries_sent += count(rig.sent(), 0x3F);
  }
  EXPECT_EQ(retries_sent, 3);
  EXPECT_EQ(Link.retries, 6);
  rig.input(response(REMOTE, peer::kStation, 0x73));
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  EXPECT_EQ(Link.recv_next, 0);
  EXPECT_EQ(Link.retries, 0);
  EXPECT_EQ(Link.queued, 0);
  EXPECT_EQ(Link.send_window[0], nullptr);
}

TEST_F(LinkState, FrameRejectRetriesStopAtTheLimitCountedBefore) {
  Settings.retry = 7;
  connected();
  for (int i = 0; i < 5; ++i) link_timer_event(1);
  rig.sent();
  ASSERT_EQ(Link.retries, 5);
  rig.input(response(REMOTE, peer::kStation, 0x87));
  int sabm_p = 0;
  for (int i = 0; i < 10 && Link.state == LINK_CONNECTING; ++i) {
    link_timer_event(1);
    sabm_p += count(rig.sent(), 0x3F);
  }
  EXPECT_EQ(sabm_p, 2);
  EXPECT_EQ(Link.disc_reason, 3);
}

TEST_F(LinkState, PolledInSequenceFrameIsAnsweredAtOnce) {
  connected();
  text_from_remote("hello\r", 0);
  rig.input(command(REMOTE, peer::kStation, 0x12, "more\r"));  // N(S) 1, P
  const std::vector<Heard> sent = rig.sent();                  // no link_tick
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x51);  // RR F, N(R) 2
  EXPECT_EQ(sent[0].cmdresp, 2);
  EXPECT_EQ(Link.ack_pending, 0);
  EXPECT_NE(screen().find("hello"), std::string::npos);
  EXPECT_NE(screen().find("more"), std::string::npos);
}

TEST_F(LinkState, OutOfSequenceTextIsDroppedAndRejectedAtTheEndOfThePass) {
  connected();
  rig.input(command(REMOTE, peer::kStation, 0x02, "lost\r"));  // N(S) 1, but 0 is expected
  EXPECT_TRUE(rig.sent().empty());
  link_tick();
  const std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x09);
  EXPECT_EQ(screen().find("lost"), std::string::npos);
}

TEST_F(LinkState, UiFromTheRemoteIgnoredFromAnotherStationAnsweredWithDm) {
  connected();
  rig.input(command(REMOTE, peer::kStation, 0x03, "ui text"));
  EXPECT_TRUE(rig.sent().empty());
  rig.input(command("OTHER", peer::kStation, 0x03, "ui text"));
  const std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x1F);
  EXPECT_EQ(sent[0].dest, "OTHER");
  EXPECT_EQ(Link.state, LINK_CONNECTED);
}

TEST_F(LinkState, AnotherStationsFramesLeaveTheLinkAlone) {
  connected();
  text_from_remote("a\r", 0);
  for (int c : {0x3F, 0x53, 0x0F, 0x73, 0x87, 0x02, 0x01}) {
    rig.input(command("OTHER-2", peer::kStation, static_cast<std::uint8_t>(c), (c & 1) == 0 ? "x" : ""));
  }
  const std::vector<Heard> sent = rig.sent();
  EXPECT_EQ(count(sent, 0x1F), 7);
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  EXPECT_EQ(Link.recv_next, 1);
  EXPECT_EQ(rx_frmr_frames, 1u);
}

int count_text(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The rows that start with a text, and whether each is in the inverse
// attribute from its first column.
std::vector<int> inverse_rows_starting(const std::string& start) {
  std::vector<int> rows;
  for (int r = 0; r < 22; ++r) {
    if (pc::row_text(r).rfind(start, 0) != 0) continue;
    rows.push_back(pc::cell(r, 0).attr == Settings.inverse && pc::cell(r, 5).attr == Settings.inverse ? 1 : 0);
  }
  return rows;
}

TEST_F(LinkState, AStationCallingWhileBusyIsToldOnceUntilTheLinkEnds) {
  const std::string OTHER_TOLD = "***** OTHER tried to connect";
  connected();
  text_from_remote("half a line", 0);  // the notice still starts a line of its own
  struct Call {
    const char* from;
    std::uint8_t control;
  };
  // Two SABM from OTHER, one from OTHER-2; a UI and a DISC from OTHER are not calls.
  for (const Call c :
       {Call{"OTHER", 0x3F}, Call{"OTHER", 0x2F}, Call{"OTHER-2", 0x3F}, Call{"OTHER", 0x03}, Call{"OTHER", 0x53}}) {
    rig.input(command(c.from, peer::kStation, c.control));
  }
  const std::vector<Heard> sent = rig.sent();
  EXPECT_EQ(count(sent, 0x1F), 5);  // every one still answered with DM
  EXPECT_EQ(count_text(screen(), OTHER_TOLD + "\n"), 1) << screen();
  EXPECT_EQ(count_text(screen(), "***** OTHER-2 tried to connect\n"), 1);
  EXPECT_EQ(inverse_rows_starting("***** OTHER"), (std::vector<int>{1, 1}));
  EXPECT_EQ(count_text(screen(), "half a line\n"), 1);
  EXPECT_EQ(Link.state, LINK_CONNECTED);

  rig.input(command(REMOTE, peer::kStation, 0x53));  // the link ends
  ASSERT_EQ(Link.state, LINK_DISCONNECTED);
  connect_local();  // busy again, while connecting
  rig.sent();
  rig.input(command("OTHER", peer::kStation, 0x3F));
  EXPECT_EQ(count(rig.sent(), 0x1F), 1);
  EXPECT_EQ(count_text(screen(), OTHER_TOLD), 2);
  EXPECT_EQ(Link.state, LINK_CONNECTING);
}

TEST_F(LinkState, CallersWhileBusyAreNamedUpToAListsWorth) {
  connected();
  for (int i = 0; i < 12; ++i) {
    const std::string from = "CALL-" + std::to_string(i);
    rig.input(command(from.c_str(), peer::kStation, 0x3F));
    rig.input(command(from.c_str(), peer::kStation, 0x3F));
  }
  EXPECT_EQ(count(rig.sent(), 0x1F), 24);
  EXPECT_EQ(count_text(screen(), " tried to connect"), 8);
  EXPECT_EQ(count_text(screen(), "***** CALL-7 tried"), 1);
  EXPECT_EQ(count_text(screen(), "***** CALL-8 tried"), 0);
}

// ---- The timers in the service pass ----------------------------------------

class LinkTimers : public LinkState {
 protected:
  void SetUp() override {
    rx_buffers_init();
    slot_deadline = 0;
    pc::set_time_limit(static_cast<pc::Clocks>(600 * pc::kInputClockHz));
  }
  // Passes until the tick count reaches `ticks` (the key test lets virtual time go on).
  void run_until_tick(std::uint32_t ticks) {
    while (read_ticks() < ticks) {
      service_poll();
      pc::dos_key_waiting();
    }
  }
};

TEST_F(LinkTimers, RetryTimerFiresWhenTheTickReachesItsDeadline) {
  connect_local();
  // T1 counts from the end of the SABM's burst.
  while (tx_queue_bytes() != 0) {
    service_poll();
    pc::dos_key_waiting();
  }
  const std::uint32_t deadline = Link.t1_deadline;
  ASSERT_NE(deadline, 0u);
  run_until_tick(deadline - 1);
  service_poll();
  EXPECT_EQ(Link.retries, 0);
  run_until_tick(deadline);
  service_poll();
  EXPECT_EQ(Link.retries, 1);
  EXPECT_GE(Link.t1_deadline, deadline + 1);
}

TEST_F(LinkTimers, RetryTimerOfAnUnacknowledgedFramePollsAtItsDeadline) {
  connected();
  link_send("x", 1);
  service_poll();
  const std::uint32_t deadline = Link.t1_deadline;
  ASSERT_NE(deadline, 0u);
  run_until_tick(deadline - 1);
  service_poll();
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  run_until_tick(deadline);
  service_poll();
  EXPECT_EQ(Link.state, LINK_RECOVERY);
}

TEST_F(LinkTimers, CheckTimerFiresAtItsDeadline) {
  Settings.check = 2;
  connected();
  const std::uint32_t deadline = Link.t3_deadline;
  ASSERT_NE(deadline, 0u);
  run_until_tick(deadline - 1);
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  run_until_tick(deadline);
  service_poll();
  EXPECT_EQ(Link.state, LINK_RECOVERY);
}

TEST_F(LinkTimers, NeitherTimerIsLookedAtWhileCarrierLasts) {
  Settings.check = 1;
  connected();
  link_send("x", 1);
  link_tick();
  rig.sent();
  // Both timers due now, and a carrier without frames from now for five seconds.
  Link.t1_deadline = read_ticks();
  Link.t3_deadline = read_ticks();
  const pc::Clocks now = pc::now();
  rig.air.set_carrier(now, true);
  rig.air.set_carrier(now + static_cast<pc::Clocks>(5 * pc::kInputClockHz), false);
  bool looked = false;
  std::uint16_t state_during = 0;
  std::uint32_t t1_during = 0;
  pc::at_time(now + static_cast<pc::Clocks>(4 * pc::kInputClockHz), [&] {
    looked = true;
    state_during = Link.state;
    t1_during = Link.t1_deadline;
  });
  // The receiver gives up after 4 s without a frame; the passes after it
  // still look at no timer while the carrier lasts.
  const pc::Clocks carrier_end = now + static_cast<pc::Clocks>(5 * pc::kInputClockHz);
  while (pc::now() < carrier_end) {
    service_poll();
    if (pc::now() < carrier_end) {
      EXPECT_EQ(Link.state, LINK_CONNECTED);
    }
  }
  ASSERT_TRUE(looked);
  EXPECT_EQ(state_during, LINK_CONNECTED);
  EXPECT_NE(t1_during, 0u);
  EXPECT_EQ(Link.state, LINK_RECOVERY);  // fired once the carrier had gone
}

}  // namespace
