// T1 and the burst that carries its frames: it counts again from the
// burst's end, with the air time a modem beyond the lines still needs.
#include <gtest/gtest.h>

#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "modem/tx.h"
#include "tests/support/peer.h"
#include "ui/video.h"

namespace {

using ax25_ref::command;

std::uint32_t far_air_ms = 0;
std::uint32_t far_air() { return far_air_ms; }

class LinkBurst : public ::testing::Test {
 protected:
  peer::Rig rig;
  void SetUp() override {
    far_air_ms = 0;
    tx_air_after_use(far_air);
    Settings.frack = 3;
    Settings.clockskew = 1;  // the burst's ticks come back: the clock moves on
  }
  void connect(const char* path_text) {
    Link.path = Frame{};
    ASSERT_EQ(parse_path(path_text, Link.path), 1);
    Link.path.source = Settings.mycall;
    Link.path.pid = 0xF0;
    link_connect();
  }
  void connected() {
    connect("REMOTE");
    rig.sent();
    rig.input(ax25_ref::response("REMOTE", peer::kStation, 0x73));
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
};

TEST_F(LinkBurst, TheSabmsT1CountsFromItsBurstWithTheFarSidesAirTime) {
  struct Case {
    const char* path;
    std::uint32_t far_ms;
    std::uint32_t ticks;  // from the burst's end
  };
  const std::vector<Case> cases = {
      {"REMOTE", 0, 54},                     // 18 x 3 s
      {"REMOTE", 2000, 54 + 36},             // 2 s more: 36 ticks
      {"REMOTE", 1, 54 + 1},                 // a part of a tick is a tick
      {"REMOTE via D1 D2", 1000, 270 + 18},  // 18 x 5 x 3 s, and 1 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SCOPED_TRACE(c.far_ms);
    link_record_reset();
    far_air_ms = c.far_ms;
    connect(c.path);
    const std::uint32_t queued_at = read_ticks();
    const std::uint32_t hops = c.path[6] == '\0' ? 1 : 5;
    EXPECT_EQ(Link.t1_deadline, queued_at + 18 * 3 * hops);  // no burst yet: as armed
    ASSERT_EQ(rig.sent().size(), 1u);
    EXPECT_GT(read_ticks(), queued_at);  // the burst's ticks came back
    EXPECT_EQ(Link.t1_deadline, read_ticks() + c.ticks);
  }
}

TEST_F(LinkBurst, ABurstWithoutT1sFramesLeavesIt) {
  connected();
  link_send("a", 1);
  link_tick();
  ASSERT_EQ(rig.sent().size(), 1u);
  const std::uint32_t deadline = Link.t1_deadline;
  ASSERT_EQ(deadline, read_ticks() + 54);
  // An owed acknowledgement alone: T1 does not wait for it.
  rig.input(command("REMOTE", peer::kStation, 0x00, "x"));
  link_tick();
  ASSERT_EQ(rig.sent().size(), 1u);
  EXPECT_GT(read_ticks() + 54, deadline);
  EXPECT_EQ(Link.t1_deadline, deadline);
}

TEST_F(LinkBurst, AnIFrameSentWhileT1RunsMovesItToItsBurst) {
  connected();
  link_send("a", 1);
  link_tick();
  ASSERT_EQ(rig.sent().size(), 1u);
  const std::uint32_t first = Link.t1_deadline;
  link_send("b", 1);
  link_tick();
  ASSERT_EQ(Link.unacked, 2);
  ASSERT_EQ(Link.t1_deadline, first);  // still running: not started again
  ASSERT_EQ(rig.sent().size(), 1u);
  EXPECT_GT(read_ticks() + 54, first);
  EXPECT_EQ(Link.t1_deadline, read_ticks() + 54);
}

// A poll and a DISC start T1 with their frame queued: each counts from its
// burst.
TEST_F(LinkBurst, APollAndADiscCountFromTheirBursts) {
  connected();
  link_timeout();  // T3's or T1's expiry: a poll
  ASSERT_EQ(Link.state, LINK_RECOVERY);
  ASSERT_EQ(rig.sent().size(), 1u);
  EXPECT_EQ(Link.t1_deadline, read_ticks() + 54);
  link_disconnect();
  ASSERT_EQ(rig.sent().size(), 1u);
  EXPECT_EQ(Link.t1_deadline, read_ticks() + 54);
}

}  // namespace
