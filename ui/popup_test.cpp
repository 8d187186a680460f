/*
 * Runs the pop-up screens on a simulated machine and compares what they draw, row by row. A screen
 * blocks until its key comes, so a test first queues a look at the rows and then a later key
 * press, and only then calls the screen. What the call leaves behind is checked afterwards: a
 * cleared window, keys taken or kept, a frame sent or still waiting. The counters, start_time and
 * Link are globals that the tests set directly before drawing.
 */
#include "ui/popup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ax25/address.h"
#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/video.h"

namespace {

using program::Program;

class Popup : public ::testing::Test {
 protected:
  Program run{"", ""};
  radio::TestAir air;
  void SetUp() override {
    run.attach(&air);
    program::start_modules();
    term_clear();
    // Reckoned on the program's clock, like the times given to run.at() and run.key().
    pc::set_time_limit(program::at_seconds(30));
  }
  static std::string row(int r) { return Program::row(r); }
  // Both ends are included and rows count from 1, so rows(1, 22) is the whole window and row r is
  // found at index r - 1.
  static std::vector<std::string> rows(int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) out.push_back(row(r));
    return out;
  }
  // A frame waiting in the transmit queue: a service pass sends it.
  static void queue_beacon() {
    settings_replace_text(Settings.btext, strdup("test"));
    beacon_send();
  }
  // A change on the air is the evidence that a frame went out; what it contained is not looked at.
  bool transmitted() const { return !air.transitions().empty(); }
};

TEST_F(Popup, BannerFrameLettersAndVersion) {
  banner();
  for (int r = 1; r <= 10; ++r) {
    std::string text = row(r);
    ASSERT_EQ(text.size(), 75u) << r;
    EXPECT_EQ(text.substr(0, 12), "     =======") << r;
    EXPECT_EQ(text.substr(68), "=======") << r;
    // 5 blanks and 7 signs come before the area, so it begins at index 12, and its 56 columns put
    // the right border at 68.
    std::string area = text.substr(12, 56);
    if (r <= 2 || r == 10) {
      EXPECT_EQ(area, std::string(56, ' ')) << r;
      continue;
    }
    // V, E and K in that order, each drawn with its own letter, two thick.
    std::size_t v_last = area.find_last_of('v'), e_first = area.find('e'), e_last = area.find_last_of('e'),
                k_first = area.find('k');
    ASSERT_NE(v_last, std::string::npos) << r;
    ASSERT_NE(e_first, std::string::npos) << r;
    ASSERT_NE(k_first, std::string::npos) << r;
    EXPECT_LT(v_last, e_first) << r;
    EXPECT_LT(e_last, k_first) << r;
    EXPECT_EQ(area.find_first_not_of(" vek"), std::string::npos) << r;
    // Walks the row run by run: blanks are stepped over, and every stretch of one letter must be
    // at least two columns wide. A stretch that reaches the end of the area has no next character,
    // so its end is the area's size.
    for (std::size_t i = 0; i < area.size();) {
      if (area[i] == ' ') {
        ++i;
        continue;
      }
      std::size_t j = area.find_first_not_of(area[i], i);
      if (j == std::string::npos) j = area.size();
      EXPECT_GE(j - i, 2u) << "row " << r << " column " << i;
      i = j;
    }
  }
  EXPECT_EQ(row(11), "");
  EXPECT_EQ(row(12), std::string(16, ' ') + "A Complete Packet Radio Program For The J-3100");
  EXPECT_EQ(row(13), "");
  // Read cell by cell, because the arrowheads are control codes. pc::cell() counts from 0, so its
  // row 13 is the screen's row 14.
  std::string version = std::string(24, ' ') + "\x10 Version 1.1e of Aug 10 1993 \x11";
  for (std::size_t c = 0; c < version.size(); ++c)
    EXPECT_EQ(pc::cell(13, static_cast<int>(c)).ch, static_cast<std::uint8_t>(version[c])) << c;
  EXPECT_EQ(row(15), "");
  EXPECT_EQ(pc::cursor().row, 18);  // two empty rows and two more LFs below the version line
  EXPECT_EQ(pc::cursor().col, 0);
}

TEST_F(Popup, StartKeyWaitDoesNotServeTheRadio) {
  // The frame is queued before the wait begins. If the wait served the radio, two seconds would be
  // time enough to see it on the air.
  queue_beacon();
  run.key(2.0, 0x1C0D);
  std::string row24;
  run.at(1.0, [&] { row24 = row(24); });
  wait_start_key();
  EXPECT_EQ(row24, "                     ----- Press any key to continue ------");
  EXPECT_NEAR(program::seconds_now(), 2.0, 0.01);
  EXPECT_FALSE(transmitted());
  EXPECT_EQ(pc::key_buffer_count(), 0);
  // The passes are bounded so that a frame that never leaves fails the test and does not hang it.
  for (int i = 0; i < 100 && !transmitted(); ++i) service_poll();
  EXPECT_TRUE(transmitted());  // the same frame goes out once the radio is served
}

TEST_F(Popup, ResumeWaitServesTheRadioAndSwallowsTheKey) {
  queue_beacon();
  const std::uint16_t macro[] = {'a', 0};
  // Macro codes live in the key queue, apart from the keyboard buffer that key_waiting() looks at.
  // The wait must run until the real key at 1.0 s, and the 'a' must still be there for the reader
  // after it.
  key_push(macro);  // codes in the key queue do not close a pop-up
  run.key(1.0, 0x1E61);
  std::string row22;
  run.at(0.5, [&] { row22 = row(22); });
  wait_resume(22);
  // The 27-character prompt starts after 26 blanks. Its own two leading blanks are seen here,
  // while the two at its end are dropped with the rest of the row.
  EXPECT_EQ(row22, std::string(26, ' ') + "  Press any key to resume");
  // Zero-based, this is the prompt's first blank on row 22; only the attribute shows that the
  // title begins there.
  EXPECT_EQ(pc::cell(21, 26).attr, 0x70);
  EXPECT_NEAR(program::seconds_now(), 1.0, 0.01);
  EXPECT_TRUE(transmitted());
  EXPECT_EQ(pc::key_buffer_count(), 0);
  EXPECT_EQ(key_get(), 'a');
}

TEST_F(Popup, ResumeWaitOnRowZeroWritesNothing) {
  run.key(0.2, 0x1E61);
  wait_resume(0);
  // 25 empty rows, each with its line end: the prompt is left out and the key leaves no trace.
  EXPECT_EQ(pc::screen_text(), std::string(25, '\n'));
}

TEST_F(Popup, HelpScreen) {
  capture_open("CAP.TXT");
  // Row 23 lies outside the window, so its text has to outlast both the help screen and the
  // clearing after it.
  put_field(1, 23, 5, 0x07, "typed");
  std::vector<std::string> shown;
  run.at(0.5, [&] { shown = rows(1, 22); });
  run.key(1.0, 0x1E61);
  help_screen();
  // The empty rows after ALT-H and ALT-J are no entries of the help list. Those two lines fill all
  // 80 columns, so the cursor wraps before their LF moves it down once more.
  const std::vector<std::string> expected = {
      std::string(32, ' ') + "   VEK Help",
      "",
      "|   ALT-C  Connect                           F1-F6   User defined macros",
      "|   ALT-B  Send Beacon",
      "|   ALT-D  Disconnect",
      "|   ALT-H  Show help (this screen)             UP,DOWN Scrollback line at a time",
      "",
      "|   ALT-J  Screen shapshot to file             PGUP/DN Scrollback page at a time",
      "",
      "|   ALT-L  Download/capture a text file",
      "|   ALT-N  Nodes recently heard",
      "|   ALT-P  Pause screen",
      "|   ALT-S  Show system status",
      "|   ALT-U  Upload a text file",
      "|     ALT-W  Write scrollback to disk",
      "|   ALT-X  Exit VEK",
      "",
      "|  " + std::string(73, '='),
  };
  ASSERT_EQ(shown.size(), 22u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
  // The contact block below the rule, and the resume prompt beside its last line.
  EXPECT_NE(shown[18].find("Linux"), std::string::npos);
  // Contact line and prompt meet on row 22: the first ends in column 26 and the second starts in
  // column 27. A longer last line would be overwritten from there on.
  EXPECT_NE(shown[21].find("vek-keys"), std::string::npos);
  EXPECT_NE(shown[21].find("  Press any key to resume"), std::string::npos);
  EXPECT_EQ(rows(1, 22), std::vector<std::string>(22, ""));
  EXPECT_EQ(row(23), "typed");
  capture_close();
  EXPECT_EQ(run.read_file("CAP.TXT"), "");  // pop-ups are not captured
}

TEST_F(Popup, StatusScreen) {
  // Every counter gets its own digit and its own length, from one to eight places. Two counters
  // exchanged would show at once, and the longest just fills the eight-column field.
  rx_good = 1;
  rx_framing_errors = 22;
  rx_checksum_errors = 333;
  rx_queue_overflows = 4444;
  rx_buffer_overflows = 55555;
  rx_rej_frames = 666666;
  rx_frmr_frames = 7777777;
  tx_frames = 88888888;
  // 90061 = 86400 + 3600 + 60 + 1, so each part of the uptime must read 1.
  start_time = pc::calendar_now() - 90061;
  std::vector<std::string> shown;
  run.at(0.5, [&] { shown = rows(1, 22); });
  run.key(1.0, 0x1E61);
  status_screen();
  const std::vector<std::string> expected = {
      std::string(31, ' ') + "   VEK Status",
      "",
      "",
      "|      Status at 08/10/93 14:03:09      Uptime 1 01:01:01",
      "",
      "|             1 good frames received",
      "|            22 framing errors",
      "|           333 checksum errors",
      "",
      "|          4444 receive queue overflows",
      "|         55555 receive buffer overflows",
      "|        666666 REJ frames received",
      "|       7777777 FRMR frames received",
      "",
      "|      88888888 frames transmitted",
      "",
      "",
  };
  ASSERT_EQ(shown.size(), 22u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
  EXPECT_EQ(rows(1, 22), std::vector<std::string>(22, ""));
}

TEST_F(Popup, StatusScreenDateAfter1999AndAClockSetBack) {
  // Booting sets the machine's clock anew, so the look, the key and the time limit are all
  // arranged after it.
  pc::boot_virtual({2026, 12, 20, 4, 5, 6});
  // A start 100 s in the future gives a negative difference, which must show as zero. The year
  // 2026 is held as 126 and must print as 26.
  start_time = pc::calendar_now() + 100;
  std::string line;
  run.at(0.5, [&] { line = row(4); });
  run.key(1.0, 0x1E61);
  pc::set_time_limit(program::at_seconds(30));
  status_screen();
  EXPECT_EQ(line, "|      Status at 12/20/26 04:05:06      Uptime 0 00:00:00");
}

TEST_F(Popup, StatusScreenShowsTheCaptureLineWhileCapturing) {
  capture_open("CAP.TXT");
  // Five bytes through term_write(), the way received text comes, so that the capture has counted
  // them before the screen is drawn.
  term_write(0x07, "12345", 5);
  term_clear();
  start_time = pc::calendar_now();
  std::string line;
  // Row 17 is where the cursor rests after the blank row below the transmit counter.
  run.at(0.5, [&] { line = row(17); });
  run.key(1.0, 0x1E61);
  status_screen();
  EXPECT_EQ(line, "|       Capturing to CAP.TXT (5 bytes captured)");
}

TEST_F(Popup, PauseScreen) {
  term_text(0x07, "received text\n");
  std::vector<std::string> shown;
  run.at(0.5, [&] { shown = rows(1, 22); });
  run.key(1.0, 0x1E61);
  pause_screen();
  ASSERT_EQ(shown.size(), 22u);
  EXPECT_EQ(shown[0], "received text");
  EXPECT_EQ(shown[21], std::string(26, ' ') + "  Press any key to resume");
  EXPECT_EQ(rows(1, 22), std::vector<std::string>(22, ""));
  // The cleared window starts again at its top left corner, so the next received text does not
  // continue at the old place.
  EXPECT_EQ(term_row, 1);
  EXPECT_EQ(term_col, 1);
}

TEST_F(Popup, ConnectPrompt) {
  // parse_call() answers 0 for success, where parse_path() answers 1.
  ASSERT_EQ(parse_call("N0CALL-3", Settings.mycall), 0);
  struct Case {
    std::uint16_t state;
    std::string typed;
    std::uint16_t state_after;
  } cases[] = {
      {LINK_CONNECTED, "DB0ABC\r", LINK_CONNECTED},  // no prompt while a link is up
      {LINK_CONNECTING, "DB0ABC\r", LINK_CONNECTING},
      {LINK_DISCONNECTING, "DB0ABC\r", LINK_DISCONNECTING},
      {LINK_DISCONNECTED, "DB0ABC\x1b", LINK_DISCONNECTED},   // ESC
      {LINK_DISCONNECTED, "\r", LINK_DISCONNECTED},           // empty entry
      {LINK_DISCONNECTED, "DB0ABC-16\r", LINK_DISCONNECTED},  // SSID out of range
      {LINK_DISCONNECTED, "db0abc via db0xyz-2\r", LINK_CONNECTING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The state is set by hand, so the prompt can be tried against a link that is up, coming up or
    // going down without any traffic.
    Link.state = c.state;
    key_reset();
    std::vector<std::uint16_t> codes;
    for (char ch : c.typed) codes.push_back(program::key_code(ch));
    // key_push() takes a list that ends in 0. The whole entry is queued beforehand, so read_line()
    // finds its keys waiting.
    codes.push_back(0);
    key_push(codes.data());
    connect_prompt();
    EXPECT_EQ(Link.state, c.state_after);
    EXPECT_EQ(row(23), "");
    // Keys still in the queue show that no prompt was opened. With the link disconnected the
    // prompt must have used them all, also when the entry was given up or refused.
    EXPECT_EQ(key_get() != 0, c.state != LINK_DISCONNECTED);  // the prompt took the keys
  }
  // These lines look at what the last case left in Link.path, so the accepted entry has to stay
  // last in the table. It was typed in lower case and comes back in capitals, with its one
  // digipeater.
  EXPECT_STREQ(format_call(Link.path.dest), "DB0ABC");
  ASSERT_EQ(Link.path.ndigis, 1);
  EXPECT_STREQ(format_call(Link.path.digis[0]), "DB0XYZ-2");
  EXPECT_STREQ(format_call(Link.path.source), "N0CALL-3");
  EXPECT_EQ(Link.path.pid, 0xF0);
}

}  // namespace
