// The link layer against the tests' own AX.25 2.0 station over the test
// air: the program's service pass runs on the virtual clock, the peer hears
// each burst and answers on the receive line.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "ui/capture.h"

namespace {

using State = peer::Station::State;

// Each test puts its own peer::Station on rig.air. Program and station meet only through that air,
// so a test makes progress only while run_until() is turning the service loop.
class LinkPeer : public ::testing::Test {
 protected:
  program::Program files{""};
  peer::Rig rig;

  void SetUp() override {
    rx_buffers_init();
    heard_init();
    capture_init();
    capture_open("CAP.TXT");
    // One hour of virtual time leaves room for the longest test, which may wait 120 s for the
    // connection and then 1200 s for the text.
    pc::set_time_limit(static_cast<pc::Clocks>(3600 * pc::kInputClockHz));
  }
  // Service passes until cond holds or max_seconds of virtual time pass.
  bool run_until(const std::function<bool()>& cond, double max_seconds) {
    const auto end = pc::now() + static_cast<pc::Clocks>(max_seconds * pc::kInputClockHz);
    while (pc::now() < end) {
      service_poll();
      if (cond()) return true;
      pc::dos_key_waiting();
    }
    // The last pass can carry the clock beyond the end, so the condition gets one more look after
    // the loop before the wait counts as failed.
    return cond();
  }
  void run_for(double seconds) {
    // The condition is never true, so the passes go on for the full time; the false result means
    // nothing here and is dropped.
    run_until([] { return false; }, seconds);
  }
  // Text the program showed in its window (and so captured), CR as LF.
  std::string shown() {
    capture_flush();
    return files.read_file("CAP.TXT");
  }
  // With a one-letter tag a line is 26 bytes, so 40 lines make 1040. The running number makes each
  // line unique, so a lost, doubled or swapped line shows in a plain string comparison. Keep n at
  // 10000 or less: shown_lines() matches exactly four digits.
  static std::string lines(int n, const char* tag) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%s%04d the quick brown fox\r", tag, i);
      s += line;
    }
    return s;
  }
  static std::string as_lf(std::string s) {
    for (char& c : s) c = c == '\r' ? '\n' : c;
    return s;
  }
  // The lines of `tag` shown, in order; the test checks them against what was sent.
  std::string shown_lines(const char* tag) {
    const std::string all = shown();
    std::string out;
    // Only whole, undamaged lines match, so the program's own messages between them drop out. A
    // line shown twice or out of order stays in the result and spoils the comparison.
    const std::regex re(std::string(tag) + "[0-9]{4} the quick brown fox\n");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), re); it != std::sregex_iterator(); ++it)
      out += it->str();
    return out;
  }
  // This only starts the connection; the caller waits for it. A failed ASSERT leaves just this
  // helper, and the caller then fails in its own wait.
  void connect_to_peer(const char* path = "PEER") {
    // Starting from an empty frame keeps digipeaters of an earlier path out of this one.
    Link.path = Frame{};
    ASSERT_EQ(parse_path(path, Link.path), 1);
    Link.path.source = Settings.mycall;
    Link.path.pid = 0xF0;
    link_connect();
  }
};

TEST_F(LinkPeer, PeerConnectsAndTextGoesBothWays) {
  peer::Station st(rig.air);
  st.connect();
  ASSERT_TRUE(run_until([] { return Link.state == LINK_CONNECTED; }, 10));
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected; }, 10));
  const std::string to_program = lines(40, "P");
  st.send_text(to_program);
  // The program is given LF line ends and the peer must receive CR, hence the comparison with the
  // unconverted lines below.
  std::string to_peer = as_lf(lines(40, "V"));
  link_send(to_peer.data(), static_cast<std::uint16_t>(to_peer.size()));
  ASSERT_TRUE(run_until([&] { return st.received_text().size() >= to_peer.size() && st.unacked() == 0; }, 120));
  // The wait above does not look at Link.unacked. These seconds let the last acknowledgement reach
  // the program, and let surplus text turn up at the peer.
  run_for(5);
  EXPECT_EQ(st.received_text(), lines(40, "V"));
  EXPECT_EQ(shown_lines("P"), as_lf(to_program));
  EXPECT_EQ(Link.unacked, 0);
}

TEST_F(LinkPeer, ProgramConnectsThroughDigipeaters) {
  peer::Station::Options opt;
  opt.via = {"DIGI1", "DIGI2"};
  peer::Station st(rig.air, opt);
  connect_to_peer("PEER via DIGI1 DIGI2");
  ASSERT_TRUE(run_until([] { return Link.state == LINK_CONNECTED; }, 10));
  ASSERT_FALSE(st.heard.empty());
  EXPECT_EQ(st.heard[0].digis, (std::vector<std::string>{"DIGI1", "DIGI2"}));
  st.send_text("hello via digis\r");
  ASSERT_TRUE(run_until([&] { return shown().find("hello via digis\n") != std::string::npos; }, 20));
  link_disconnect();
  ASSERT_TRUE(run_until([] { return Link.state == LINK_DISCONNECTED; }, 20));
  EXPECT_EQ(Link.disc_reason, 1);
  EXPECT_EQ(st.state(), State::Disconnected);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Zero in a fault field turns that fault off.
struct Faults {
  const char* name;
  double loss, send_loss;
  int repeat, reorder_every;
  unsigned seed;
};

class LinkPeerFaults : public LinkPeer, public ::testing::WithParamInterface<Faults> {};

TEST_P(LinkPeerFaults, TextArrivesOnceAndInOrderBothWays) {
  const Faults f = GetParam();
  peer::Station::Options opt;
  opt.loss = f.loss;
  opt.send_loss = f.send_loss;
  opt.seed = f.seed;
  opt.maxframe = 4;
  // 60 lines are 1560 bytes, at least 26 frames of 60, so the modulo 8 sequence numbers wrap
  // several times.
  opt.paclen = 60;
  peer::Station st(rig.air, opt);
  connect_to_peer();
  ASSERT_TRUE(run_until([&] { return Link.state == LINK_CONNECTED && st.state() == State::Connected; }, 120));
  const std::string to_program = lines(60, "P");
  const std::string to_peer = lines(60, "V");
  st.repeat_next_sent(f.repeat);
  st.send_text(to_program);
  link_send(to_peer.data(), static_cast<std::uint16_t>(to_peer.size()));
  int bursts = 0;
  const bool done = run_until(
      [&] {
        // This runs after every service pass, so bursts remembers the count last acted on. With
        // reorder_every 3 it arms once at burst 3, stays quiet while the count is still 3, and
        // arms again at 6.
        if (f.reorder_every > 0 && st.bursts_heard > bursts && st.bursts_heard % f.reorder_every == 0) {
          bursts = st.bursts_heard;
          st.reorder_next_burst();
        }
        return st.received_text().size() >= to_peer.size() && st.unacked() == 0 && Link.unacked == 0 &&
               Link.out_queue.count == 0 && Link.queued == 0;
      },
      1200);
  ASSERT_TRUE(done) << "peer got " << st.received_text().size() << " of " << to_peer.size();
  EXPECT_EQ(st.received_text(), to_peer);
  EXPECT_EQ(shown_lines("P"), as_lf(to_program));
  EXPECT_TRUE(link_connected());
  // The faults were really there: frames came out of sequence on one side or the other.
  int program_rejects = 0;
  // The low four bits 1001 mark a REJ; the upper ones hold N(R) and the poll/final bit. 0x69, a
  // REJ with N(R) 3, gives 0x09.
  for (const peer::Heard& h : st.heard) program_rejects += (h.control & 0x0F) == 0x09 ? 1 : 0;
  if (f.loss > 0 || f.send_loss > 0 || f.repeat > 0 || f.reorder_every > 0) {
    EXPECT_GT(st.out_of_sequence + program_rejects, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Channel, LinkPeerFaults,
                         ::testing::Values(Faults{"clean", 0, 0, 0, 0, 1}, Faults{"lossy", 0.15, 0.15, 0, 0, 2},
                                           Faults{"lossy2", 0.25, 0.1, 0, 0, 3}, Faults{"repeats", 0, 0, 6, 0, 4},
                                           Faults{"reordered", 0, 0, 0, 3, 5}, Faults{"all", 0.1, 0.1, 4, 4, 6}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LinkPeer, BusyPeerHoldsTheProgramUntilReady) {
  peer::Station st(rig.air);
  connect_to_peer();
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected && Link.state == LINK_CONNECTED; }, 20));
  st.send_rnr();
  // The program must have taken in the RNR before text is queued, or frames could still go out.
  ASSERT_TRUE(run_until([] { return Link.remote_busy == 1; }, 10));
  const std::string text = lines(10, "V");
  link_send(text.data(), static_cast<std::uint16_t>(text.size()));
  run_for(2);
  EXPECT_EQ(st.received_text(), "");
  EXPECT_GT(Link.queued, 0);
  st.clear_busy();
  ASSERT_TRUE(run_until([&] { return st.received_text() == text; }, 60));
}

TEST_F(LinkPeer, PeerPollIsAnsweredWithFinal) {
  peer::Station st(rig.air);
  st.connect();
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected; }, 20));
  const std::size_t before = st.heard.size();
  st.poll();
  ASSERT_TRUE(run_until([&] { return st.heard.size() > before; }, 10));
  EXPECT_EQ(st.heard[before].control, 0x11);
  EXPECT_EQ(st.heard[before].cmdresp, 2);
}

TEST_F(LinkPeer, RejectFromThePeerResendsTheFrames) {
  peer::Station st(rig.air);
  st.connect();
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected; }, 20));
  st.lose_next_heard(1);  // the first I frame of the program is not heard: the peer rejects the next
  const std::string text = lines(12, "V");
  link_send(text.data(), static_cast<std::uint16_t>(text.size()));
  ASSERT_TRUE(run_until([&] { return st.received_text() == text && Link.unacked == 0; }, 60));
  EXPECT_GE(rx_rej_frames, 1u);
}

TEST_F(LinkPeer, FrameRejectFromThePeerResetsTheLink) {
  peer::Station st(rig.air);
  st.connect();
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected; }, 20));
  st.send_frmr();
  // Link.state is still connected from before, so without waiting for the counter the next wait
  // could succeed before the reset began.
  ASSERT_TRUE(run_until([] { return rx_frmr_frames == 1; }, 10));
  ASSERT_TRUE(run_until([] { return Link.state == LINK_CONNECTED; }, 20));
  EXPECT_NE(shown().find("** Fatal -- Frame reject received.  Resetting link..."), std::string::npos);
  st.send_text("after the reset\r");
  ASSERT_TRUE(run_until([&] { return shown().find("after the reset\n") != std::string::npos; }, 20));
}

TEST_F(LinkPeer, PeerDmEndsTheLink) {
  peer::Station st(rig.air);
  st.connect();
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected; }, 20));
  st.send_dm();
  ASSERT_TRUE(run_until([] { return Link.state == LINK_DISCONNECTED; }, 10));
  EXPECT_EQ(Link.disc_reason, 2);
  EXPECT_NE(shown().find("***** DISCONNECTED from PEER    (remote)"), std::string::npos);
}

TEST_F(LinkPeer, SilentPeerTimesOut) {
  peer::Station st(rig.air);
  // The station stays silent but still records what it hears, which the count below relies on.
  st.answer = false;
  Settings.retry = 3;
  connect_to_peer();
  ASSERT_TRUE(run_until([] { return Link.state == LINK_DISCONNECTED; }, 120));
  EXPECT_EQ(Link.disc_reason, 3);
  int sabms = 0;
  // The mask clears the poll bit, so 0x3F and 0x2F both count as SABM. Four are expected: the
  // first and three retries.
  for (const peer::Heard& h : st.heard) sabms += (h.control & 0xEF) == 0x2F ? 1 : 0;
  EXPECT_EQ(sabms, 4);
}

TEST_F(LinkPeer, RemoteCommandOverTheAir) {
  files.write_file("notes.txt", std::string(3000, 'n'));
  peer::Station st(rig.air);
  st.connect();
  ASSERT_TRUE(run_until([&] { return st.state() == State::Connected; }, 20));
  st.send_text("//type notes.txt\r");
  const std::string want = std::string(3000, 'n') + "\r>> EOF\r";
  // The match is exact, 3000 bytes plus 8 for the end mark, so any extra text fails too. On
  // failure the size is printed instead of the long text.
  ASSERT_TRUE(run_until([&] { return st.received_text() == want; }, 120)) << st.received_text().size();
  st.send_text("//bye\r");
  ASSERT_TRUE(run_until([&] { return Link.state == LINK_DISCONNECTED; }, 30));
  EXPECT_EQ(st.state(), State::Disconnected);
}

}  // namespace
