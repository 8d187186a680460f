// Frames of any content, order and sender, mixed with the user's commands,
// text and timer expiries: the link stays in a defined state, and text
// reaches the window once and in order. (Double frees and use after free
// are caught by the sanitizer build.)
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "tests/support/sweep.h"
#include "ui/capture.h"

namespace {

using ax25_ref::Frame;

constexpr const char* REMOTE = "REMOTE";
constexpr const char* OTHER = "OTHER-5";

void check_link_record() {
  ASSERT_LE(Link.state, LINK_RECOVERY);
  ASSERT_LT(Link.send_next, 8);
  ASSERT_LT(Link.recv_next, 8);
  ASSERT_LT(Link.queue_next, 8);
  ASSERT_LE(Link.unacked, Link.queued);
  ASSERT_LE(Link.queued, Settings.maxframe);
  // The frames occupy consecutive entries from the oldest unacknowledged one.
  const int oldest = (Link.send_next - Link.unacked) & 7;
  for (int k = 0; k < 8; ++k) {
    const bool held = ((k - oldest) & 7) < Link.queued;
    ASSERT_EQ(Link.send_window[k] != nullptr, held) << "entry " << k;
  }
  ASSERT_EQ((oldest + Link.queued) & 7, Link.queue_next);
  int bytes = 0;
  for (OutChunk* c = Link.out_queue.newest; c != nullptr; c = c->older) bytes += c->length;
  ASSERT_EQ(bytes, Link.out_queue.count);
  if (Link.state == LINK_DISCONNECTED) {
    ASSERT_EQ(Link.queued, 0);
    ASSERT_EQ(Link.out_queue.count, 0);
    ASSERT_EQ(Link.t1_deadline, 0u);
    ASSERT_EQ(Link.t3_deadline, 0u);
  }
}

class LinkRandom : public ::testing::TestWithParam<unsigned> {
 protected:
  program::Program files{""};
  peer::Rig rig;
  std::mt19937 rng{GetParam()};

  // The remote's own numbering of its text: message i of the current
  // connection always travels with N(S) = i mod 8, and it never sends
  // so far ahead, or so far back, that N(S) modulo 8 could be taken for
  // another message.
  int epoch = 0;
  int acked = 0;     // messages the remote has heard acknowledged
  int highest = -1;  // highest message index sent in this epoch

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  Frame remote_iframe() {
    const int lo = std::max(0, acked - 1);
    const int hi = std::min(acked + 5, highest + 1);
    const int i = lo + pick(hi - lo + 1);
    highest = std::max(highest, i);
    const bool poll = pick(4) == 0;
    const std::uint8_t control = static_cast<std::uint8_t>(pick(8) << 5 | (poll ? 0x10 : 0) | (i & 7) << 1);
    Frame f = pick(5) == 0 ? ax25_ref::response(REMOTE, peer::kStation, control, "")
                           : ax25_ref::command(REMOTE, peer::kStation, control, "");
    const std::string text = "#" + std::to_string(epoch) + ":" + std::to_string(i) + "#";
    f.info.assign(text.begin(), text.end());
    return f;
  }

  Frame random_frame(const char* from) {
    std::uint8_t control = static_cast<std::uint8_t>(pick(256));
    if ((control & 1) == 0) control = static_cast<std::uint8_t>(control | 1);  // I frames come from the model
    Frame f;
    switch (pick(3)) {
      case 0: f = ax25_ref::command(from, peer::kStation, control); break;
      case 1: f = ax25_ref::response(from, peer::kStation, control); break;
      default:
        f = ax25_ref::command(from, peer::kStation, control);
        f.source.bit7 = f.dest.bit7;
        break;
    }
    f.has_pid = ax25_ref::control_has_pid(control);
    for (int k = pick(4); k > 0; --k) f.info.push_back(static_cast<std::uint8_t>('!'));
    return f;
  }

  // The remote learns from the N(R) of what it hears which messages arrived.
  void hear(const std::vector<peer::Heard>& sent) {
    for (const peer::Heard& h : sent) {
      ASSERT_TRUE(h.fcs_ok);
      if (h.dest != REMOTE) continue;
      const bool has_nr = h.is_i() || (h.control & 3) == 1;
      if (!has_nr) continue;
      const int ahead = (h.nr() - acked) & 7;
      if (ahead <= highest + 1 - acked) acked += ahead;
    }
  }

  void step() {
    const std::uint16_t before = Link.state;
    const int r = pick(100);
    if (r < 25) {
      rig.input(remote_iframe());
    } else if (r < 45) {
      rig.input(random_frame(REMOTE));
    } else if (r < 52) {
      rig.input(random_frame(OTHER));
    } else if (r < 64) {
      std::string text(static_cast<std::size_t>(pick(400)), 'o');
      const int result = link_send(text.data(), static_cast<std::uint16_t>(text.size()));
      ASSERT_EQ(result, link_connected() ? 0 : 1);
    } else if (r < 88) {
      link_tick();
      hear(rig.sent());
    } else if (r < 93) {
      link_timer_event(pick(2) == 0 ? 1 : 3);
    } else if (r < 96) {
      link_disconnect();
    } else {
      if (Link.state == LINK_DISCONNECTED) {
        Link.path = ::Frame{};
        parse_path(REMOTE, Link.path);
        Link.path.source = Settings.mycall;
        Link.path.pid = 0xF0;
      }
      link_connect();
    }
    const std::uint16_t after = Link.state;
    const bool reset = (after == LINK_DISCONNECTED && before != LINK_DISCONNECTED) ||
                       (after == LINK_CONNECTED && before != LINK_CONNECTED && before != LINK_RECOVERY);
    if (reset) {
      rig.sent();  // what the old connection still had queued tells the new one nothing
      ++epoch;
      acked = 0;
      highest = -1;
    }
  }
};

TEST_P(LinkRandom, DefinedStateTextOnceAndInOrder) {
  Settings.maxframe = static_cast<std::int16_t>(1 + GetParam() % 7);
  Settings.paclen = static_cast<std::int16_t>(GetParam() % 2 == 0 ? 128 : 40);
  Settings.check = 5;
  capture_init();
  capture_open("CAPTURE.TXT");
  ASSERT_EQ(capture_active(), 1);
  for (int i = 0; i < 6000; ++i) {
    SCOPED_TRACE(i);
    step();
    ASSERT_NO_FATAL_FAILURE(check_link_record());
  }
  capture_close();
  const std::string captured = files.read_file("CAPTURE.TXT");
  std::map<int, int> next_index;
  int last_epoch = -1;
  int delivered = 0;
  const std::regex marker("#([0-9]+):([0-9]+)#");
  for (auto it = std::sregex_iterator(captured.begin(), captured.end(), marker); it != std::sregex_iterator(); ++it) {
    const int e = std::stoi((*it)[1]);
    const int i = std::stoi((*it)[2]);
    ASSERT_GE(e, last_epoch);
    last_epoch = e;
    ASSERT_EQ(i, next_index[e]) << "connection " << e;
    ++next_index[e];
    ++delivered;
  }
  EXPECT_GT(delivered, 30);                          // the mix reaches the connected states
  EXPECT_EQ(captured.find("!"), std::string::npos);  // nothing but in-sequence I frames is shown
}

// Seeds 6 and 7 in a test run: the largest and the smallest window, both
// frame lengths. A test is named after its seed.
INSTANTIATE_TEST_SUITE_P(Seeds, LinkRandom,
                         ::testing::ValuesIn(sweep::cases<unsigned>({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}, {5, 6})),
                         [](const ::testing::TestParamInfo<unsigned>& p) { return std::to_string(p.param); });

}  // namespace
