// The monitor during a contact: silent unless mcon is set; with it, other
// stations' frames are shown as the monitor shows them and the link's own
// are not, each monitor line goes in before the line the contact has open,
// and capture and the log get the monitor lines. Frames are made with the
// tests' own AX.25 coder and handed to the receive dispatch as the receiver
// would.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/raw_frame.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/peer.h"
#include "tests/support/scratch.h"
#include "ui/capture.h"
#include "ui/log.h"
#include "ui/video.h"

namespace {

using ax25_ref::Addr;
using ax25_ref::command;
using ax25_ref::response;

constexpr std::uint8_t kBright = 0x0F;
constexpr std::uint8_t kNormal = 0x07;
constexpr const char* kPeer = "PEER";
constexpr const char* kUs = peer::kStation;

ax25_ref::Frame via(ax25_ref::Frame f, std::vector<Addr> digis) {
  f.digis = std::move(digis);
  return f;
}

class MonitorInContact : public ::testing::Test {
 protected:
  std::unique_ptr<scratch::Dir> dir;
  std::unique_ptr<peer::Rig> rig;
  int next_ns = 0;  // of the peer's next I frame

  void SetUp() override {
    dir = std::make_unique<scratch::Dir>("monitor_contact", true);
    rig = std::make_unique<peer::Rig>();
    heard_init();
    capture_init();
    Settings.bright = kBright;
    Settings.normal = kNormal;
    Settings.sound = 0;
    receive(command(kPeer, kUs, 0x3F));  // the peer connects
    ASSERT_EQ(Link.state, LINK_CONNECTED);
    term_clear();
  }
  void TearDown() override {
    capture_close();
    rig.reset();
    program_boot();
    dir.reset();
  }
  void receive(const ax25_ref::Frame& f) {
    std::vector<std::uint8_t> image = ax25_ref::raw_image(ax25_ref::encode(f));
    frame_received(reinterpret_cast<const RawFrame*>(image.data()));
    rig->sent();  // the answers go out, so the queue never fills
  }
  // Text from the peer in its next I frame, as the link delivers it.
  void peer_says(const std::string& text) {
    receive(command(kPeer, kUs, static_cast<std::uint8_t>(next_ns << 1), text));
    next_ns = (next_ns + 1) % 8;
  }
  static std::string row(int r) { return pc::row_text(r - 1); }
  static std::uint8_t attr(int r, int c) { return pc::cell(r - 1, c - 1).attr; }
  static bool window_blank() {
    for (int r = 1; r <= 22; ++r)
      if (!row(r).empty()) return false;
    return true;
  }
  std::string file(const char* name) const {
    std::ifstream in(dir->file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(MonitorInContact, OffByDefaultNothingIsShown) {
  EXPECT_EQ(Settings.mcon, 0);
  peer_says("Hello wor");
  receive(command("OTHER", "CQ", 0x03, "beacon\r"));
  receive(command("OTHER", kPeer, 0x00, "x"));
  EXPECT_EQ(row(1), "Hello wor");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(term_row, 1);
  EXPECT_EQ(term_col, 10);
}

struct Seen {
  const char* name;
  ax25_ref::Frame frame;
  std::vector<std::string> rows;  // empty: not shown
};

TEST_F(MonitorInContact, OtherStationsShownTheLinksOwnFramesNot) {
  Settings.mcon = 1;
  const Seen cases[] = {
      {"another station's beacon", command("OTHER", "CQ", 0x03, "beacon\r"), {"OTHER>CQ  <UI (Text)>:", "beacon"}},
      {"the peer to another call", command(kPeer, "CQ", 0x03, "hi\r"), {"PEER>CQ  <UI (Text)>:", "hi"}},
      {"another SSID of the peer to us", command("PEER-1", kUs, 0x03), {"PEER-1>N0CALL  <UI (Text)>"}},
      {"the peer to another SSID of ours", response(kPeer, "N0CALL-2", 0x01), {"PEER>N0CALL-2  <RR R0>"}},
      {"a third station's contact with the peer",
       command("OTHER", kPeer, 0x00, "x\r"),
       {"OTHER>PEER  <I (Text) R0 S0>:", "x"}},
      {"the peer acknowledging us", response(kPeer, kUs, 0x01), {}},
      {"the peer through a digipeater", via(response(kPeer, kUs, 0x01), {{"DIGI", true}}), {}},
      {"the peer not yet repeated", via(response(kPeer, kUs, 0x01), {{"DIGI", false}}), {}},
      {"our own frame repeated", via(command(kUs, kPeer, 0x11), {{"DIGI", true}}), {}},
      {"our own frame heard back", command(kUs, kPeer, 0x00, "mine\r"), {}},
  };
  for (const Seen& c : cases) {
    SCOPED_TRACE(c.name);
    term_clear();
    receive(c.frame);
    ASSERT_EQ(Link.state, LINK_CONNECTED);
    if (c.rows.empty()) {
      EXPECT_TRUE(window_blank()) << row(1);
      EXPECT_EQ(term_col, 1);
      EXPECT_EQ(term_row, 1);
      continue;
    }
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(row(static_cast<int>(i) + 1), c.rows[i]);
    EXPECT_EQ(row(static_cast<int>(c.rows.size()) + 1), "");
    EXPECT_EQ(attr(1, 1), kBright) << "the header";
    if (c.rows.size() > 1) {
      EXPECT_EQ(attr(2, 1), kNormal) << "the info";
    }
    EXPECT_EQ(term_row, static_cast<int>(c.rows.size()) + 1);
    EXPECT_EQ(term_col, 1);
  }
  // The peer's text itself comes as text, never under a monitor header.
  term_clear();
  peer_says("hello\r");
  EXPECT_EQ(row(1), "hello");
  EXPECT_EQ(row(2), "");
}

// The contact's open line leaves its row to the monitor lines and goes on
// after them, whole, in its own attributes; at the window's foot the
// monitor lines scroll it up as any text.
TEST_F(MonitorInContact, AnOpenLineGoesOnWholeAfterTheMonitorLines) {
  Settings.mcon = 1;
  for (const int start_row : {1, 22}) {
    SCOPED_TRACE(start_row);
    term_clear();
    for (int r = 1; r < start_row; ++r) peer_says("line\r");
    ASSERT_EQ(term_row, start_row);
    term_write(kBright, "> ", 2);
    peer_says("Name:\tBo");
    const std::string open = "> Name:" + std::string(8, ' ') + "Bo";  // the TAB at column 8 goes on to 16
    ASSERT_EQ(row(start_row), open);
    receive(command("OTHER", "CQ", 0x03, "beacon\r"));
    const int top = start_row == 1 ? 1 : 20;  // where the monitor lines begin
    EXPECT_EQ(row(top), "OTHER>CQ  <UI (Text)>:");
    EXPECT_EQ(row(top + 1), "beacon");
    EXPECT_EQ(row(top + 2), open);
    EXPECT_EQ(term_row, top + 2);
    EXPECT_EQ(term_col, 18);
    peer_says("b");
    EXPECT_EQ(row(top + 2), open + "b");
    EXPECT_EQ(attr(top, 1), kBright);
    EXPECT_EQ(attr(top + 2, 1), kBright) << "the piece typed here";
    EXPECT_EQ(attr(top + 2, 3), kNormal) << "the piece received";
    EXPECT_EQ(term_col, 19);
  }
}

// A line longer than the window is wide: its full rows stand, the row still
// open is the part that goes on after the monitor lines.
TEST_F(MonitorInContact, OnlyTheOpenRowOfAWrappedLineMoves) {
  Settings.mcon = 1;
  const std::string full(80, 'a');
  peer_says(full + "bcdef");
  receive(command("OTHER", "CQ", 0x03, "beacon\r"));
  EXPECT_EQ(row(1), full);
  EXPECT_EQ(row(2), "OTHER>CQ  <UI (Text)>:");
  EXPECT_EQ(row(3), "beacon");
  EXPECT_EQ(row(4), "bcdef");
  EXPECT_EQ(term_col, 6);
}

// An open line with only the start of its row written by the window's
// writers (a title, say) cannot be written again: it is ended where it
// stands, as the monitor ends a line when no contact is up.
TEST_F(MonitorInContact, ALineNotAllTextIsEndedInPlace) {
  Settings.mcon = 1;
  term_puts(kNormal, "title");
  peer_says("abc");
  receive(command("OTHER", "CQ", 0x03, "beacon\r"));
  EXPECT_EQ(row(1), "titleabc");
  EXPECT_EQ(row(2), "OTHER>CQ  <UI (Text)>:");
  EXPECT_EQ(row(3), "beacon");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(term_col, 1);
}

// Capture and the log get the monitor lines as they do with no contact up,
// and the contact's line whole after them.
TEST_F(MonitorInContact, CaptureAndLogGetTheMonitorLines) {
  Settings.mcon = 1;
  capture_open("CAP.TXT");
  ASSERT_EQ(capture_active(), 1);
  settings_replace_text(Settings.log, strdup("vek.log"));
  log_open();
  peer_says("Hello wor");
  receive(command("OTHER", "CQ", 0x03, "beacon\r"));
  peer_says("ld\r");
  receive(command(kPeer, kUs, 0x53));  // DISC: the contact ends
  ASSERT_EQ(Link.state, LINK_DISCONNECTED);
  term_clear();
  receive(command("OTHER", "CQ", 0x03, "beacon\r"));
  capture_close();
  log_close();

  const std::string monitor = "OTHER>CQ  <UI (Text)>:\nbeacon\n";
  const std::string capture = file("CAP.TXT");
  const std::string contact = "Hello wor\n" + monitor + "Hello world\n";
  EXPECT_EQ(capture.substr(0, contact.size()), contact);
  ASSERT_GE(capture.size(), monitor.size());
  EXPECT_EQ(capture.substr(capture.size() - monitor.size()), monitor) << "the same lines with no contact up";

  // Each log line after its stamp; stamps taken off, the same text.
  const std::string log = file("vek.log");
  std::string unstamped;
  std::istringstream lines(log);
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d )");
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    unstamped += std::regex_replace(line, stamp, "") + "\n";
  }
  EXPECT_EQ(unstamped, capture);
}

}  // namespace
