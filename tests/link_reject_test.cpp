// Reject recovery against the tests' own AX.25 2.0 station on the virtual
// clock: a table of losses, each way, with the peer's frames in one burst
// or each a burst of its own (as a KISS TNC or an AX.25/UDP link hands them
// on), and the REJ frames and resent I frames the program sent for them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "ui/capture.h"

namespace {

using State = peer::Station::State;

struct Losses {
  const char* name;
  bool to_program;        // the peer sends, the program receives
  bool frame_bursts;      // the peer's frames each a burst of their own
  std::vector<int> lost;  // N(S) of the I frames lost the first time they go
  int program_rejects;    // REJ frames the program sends
  int resent;             // I frames sent more than once, by the side that lost one
};

void PrintTo(const Losses& l, std::ostream* os) { *os << l.name; }

class LinkReject : public ::testing::TestWithParam<Losses> {
 protected:
  program::Program files{""};
  peer::Rig rig;

  void SetUp() override {
    rx_buffers_init();
    heard_init();
    capture_init();
    capture_open("CAP.TXT");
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
  // Text the program showed in its window (and so captured).
  std::string shown() {
    capture_flush();
    return files.read_file("CAP.TXT");
  }
  static std::string text(int frames, int paclen) {
    std::string s;
    for (int i = 0; static_cast<int>(s.size()) < frames * paclen; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }
};

TEST_P(LinkReject, OneRejectAndOneResendPerLoss) {
  const Losses& c = GetParam();
  peer::Station::Options opt;
  opt.paclen = 60;
  opt.maxframe = 7;
  opt.frame_bursts = c.frame_bursts;
  peer::Station st(rig.air, opt);
  Settings.paclen = 60;
  Settings.maxframe = 7;
  st.connect();
  ASSERT_TRUE(run_until([&] { return Link.state == LINK_CONNECTED && st.state() == State::Connected; }, 20));

  // Each listed frame is lost once, the first time it goes.
  std::set<int> to_lose(c.lost.begin(), c.lost.end());
  int program_rejects = 0, program_iframes = 0, peer_iframes = 0;
  std::set<std::string> program_distinct, peer_distinct;
  st.drop_heard = [&](const peer::Heard& h) {
    if ((h.control & 0x0F) == 0x09) ++program_rejects;
    if (h.is_i()) {
      ++program_iframes;
      program_distinct.insert(std::to_string(h.ns()) + h.info);
      if (!c.to_program && to_lose.erase(h.ns()) > 0) return true;
    }
    return false;
  };
  st.drop_sent = [&](const ax25_ref::Frame& f) {
    if ((f.control & 1) != 0) return false;
    ++peer_iframes;
    peer_distinct.insert(std::to_string((f.control >> 1) & 7) + std::string(f.info.begin(), f.info.end()));
    return c.to_program && to_lose.erase((f.control >> 1) & 7) > 0;
  };
  const std::string data = text(7, 60);
  if (c.to_program) {
    st.send_text(data);
  } else {
    std::string copy = data;
    link_send(copy.data(), static_cast<std::uint16_t>(copy.size()));
  }
  ASSERT_TRUE(run_until(
      [&] {
        return (c.to_program ? shown().find(data) != std::string::npos : st.received_text() == data) &&
               Link.unacked == 0 && st.unacked() == 0;
      },
      300));
  // Anything late still gets its chance to go out.
  run_until([] { return false; }, 20);
  EXPECT_TRUE(to_lose.empty()) << "a loss of the table never happened";
  EXPECT_EQ(program_rejects, c.program_rejects);
  const int resent = c.to_program ? peer_iframes - static_cast<int>(peer_distinct.size())
                                  : program_iframes - static_cast<int>(program_distinct.size());
  EXPECT_EQ(resent, c.resent);
  if (!c.to_program) {
    EXPECT_EQ(st.received_text(), data);
  }
  EXPECT_TRUE(link_connected());
}

// Sequence numbers of the first window: 0 to 6. Resent frames are those the
// peer asked for again, the lost one and those after it (AX.25 2.0 rejects
// once per sequence error and the program resends once per reject).
INSTANTIATE_TEST_SUITE_P(Table, LinkReject,
                         ::testing::Values(Losses{"ToProgramOneLost", true, false, {2}, 1, 5},
                                           Losses{"ToProgramTwoLost", true, false, {2, 4}, 1, 5},
                                           Losses{"ToProgramFirstLost", true, false, {0}, 1, 7},
                                           Losses{"ToProgramFramesApartOneLost", true, true, {2}, 1, 5},
                                           Losses{"ToProgramFramesApartTwoLost", true, true, {2, 4}, 1, 5},
                                           Losses{"FromProgramOneLost", false, false, {2}, 0, 5},
                                           Losses{"FromProgramTwoLost", false, false, {2, 5}, 0, 5},
                                           Losses{"FromProgramFirstLost", false, false, {0}, 0, 7},
                                           Losses{"FromProgramFramesApartOneLost", false, true, {2}, 0, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
