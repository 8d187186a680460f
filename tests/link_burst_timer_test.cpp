// The retry timer and the burst that carries its frames, on the virtual
// clock against the tests' own AX.25 station: a reply longer than T1's base
// draws no poll whether the clock gives the burst's ticks back or not, and a
// frame nobody answers still times out, once per burst and T1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
#include "ui/video.h"

namespace {

using State = peer::Station::State;

class LinkBurstTimer : public ::testing::Test {
 protected:
  program::Program files{""};
  peer::Rig rig;

  void SetUp() override {
    rx_buffers_init();
    heard_init();
    capture_init();
    pc::set_time_limit(static_cast<pc::Clocks>(3600 * pc::kInputClockHz));
  }
  bool run_until(const std::function<bool()>& cond, double max_seconds) {
    const auto end = pc::now() + static_cast<pc::Clocks>(max_seconds * pc::kInputClockHz);
    while (pc::now() < end) {
      service_poll();
      if (cond()) return true;
      pc::dos_key_waiting();
    }
    return cond();
  }
  static int polls(const std::vector<peer::Heard>& heard) {
    int n = 0;
    for (const peer::Heard& h : heard) n += (h.control & 0x0F) == 0x01 && h.pf() && h.cmdresp == 1 ? 1 : 0;
    return n;
  }
  static int iframes(const std::vector<peer::Heard>& heard) {
    int n = 0;
    for (const peer::Heard& h : heard) n += h.is_i() ? 1 : 0;
    return n;
  }
};

// Five lines of 72 characters: three I frames of at most 128 bytes, a burst
// of about 3.3 s, longer than T1's base of 3 s.
std::string help_text() {
  std::string s;
  for (int i = 0; i < 5; ++i) s += std::string(71, static_cast<char>('a' + i)) + "\n";
  return s;
}

TEST_F(LinkBurstTimer, ALongReplyDrawsNoPollWithEitherClockskew) {
  for (const int skew : {0, 1}) {
    SCOPED_TRACE(skew);
    files.write_file("vek.hlp", help_text());
    Settings.clockskew = static_cast<std::uint16_t>(skew);
    Settings.frack = 3;
    peer::Station st(rig.air);
    st.connect();
    ASSERT_TRUE(run_until([&] { return st.state() == State::Connected && Link.state == LINK_CONNECTED; }, 20));
    const std::size_t before = st.heard.size();
    st.send_text("//help\r");
    std::string want = help_text();
    for (char& c : want) c = c == '\n' ? '\r' : c;
    ASSERT_TRUE(run_until([&] { return st.received_text() == want && Link.unacked == 0; }, 60));
    // Past the time T1 would have taken to come round again.
    run_until([] { return false; }, 10);
    const std::vector<peer::Heard> after(st.heard.begin() + static_cast<long>(before), st.heard.end());
    EXPECT_EQ(polls(after), 0) << peer::describe(after);
    EXPECT_EQ(iframes(after), 3) << peer::describe(after);
    EXPECT_EQ(Link.state, LINK_CONNECTED);
    st.disconnect();
    ASSERT_TRUE(run_until([&] { return Link.state == LINK_DISCONNECTED; }, 20));
  }
}

// Nobody answers: every SABM still times out and counts toward the limit,
// and the next one follows the end of the burst before it by T1's base and
// the channel-access wait, whether the clock gives the burst's ticks back
// or not.
TEST_F(LinkBurstTimer, AnUnansweredFrameTimesOutAfterItsBurst) {
  for (const int skew : {0, 1}) {
    SCOPED_TRACE(skew);
    rig.air.clear_transitions();
    Settings.clockskew = static_cast<std::uint16_t>(skew);
    Settings.retry = 3;
    Settings.frack = 2;
    Settings.txdelay = 150;  // a burst of over 1 s: more than 18 ticks
    Link.path = Frame{};
    ASSERT_EQ(parse_path("PEER", Link.path), 1);
    Link.path.source = Settings.mycall;
    Link.path.pid = 0xF0;
    link_connect();
    ASSERT_TRUE(run_until([] { return Link.state == LINK_DISCONNECTED; }, 120));
    EXPECT_EQ(Link.disc_reason, DISC_TIMEOUT);
    std::vector<double> keyed, unkeyed;
    for (const radio::TestAir::Transition& tr : rig.air.transitions()) {
      if (tr.line != radio::TestAir::Line::Ptt) continue;
      (tr.level ? keyed : unkeyed).push_back(static_cast<double>(tr.t) / pc::kInputClockHz);
    }
    ASSERT_EQ(keyed.size(), 4u);  // the SABM and three retries
    ASSERT_EQ(unkeyed.size(), 4u);
    const double t1_base = 2 * 18 / 18.2065;  // 36 ticks of the BIOS clock
    for (std::size_t i = 1; i < keyed.size(); ++i) {
      const double gap = keyed[i] - unkeyed[i - 1];
      EXPECT_GE(gap, t1_base - 0.06) << i;
      EXPECT_LT(gap, t1_base + 1.2) << i;  // a few slots of 2 ticks at most
    }
  }
}

}  // namespace
