// The scrollback in a real terminal (tmux): a beacon heard in the monitor,
// the help screen clears the window, and PGUP brings the beacon back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/station.h"

namespace {

using station::Channel;
using station::Station;
using station::Terminal;

bool shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

TEST(TmuxScrollback, LinesFromBeforeTheHelpScreenAreBackOnPgUp) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  Channel air("scrollback");
  Terminal a(air, "mycall AAA1\n");
  Station b(air, "mycall BBB2\nbtext scrollback test beacon\n");
  ASSERT_TRUE(a.started());
  ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.screen();
  ASSERT_NE(b.wait_for_screen("| BBB2", 15), "") << b.screen();

  b.keys(
      "\x1b"
      "b");  // ALT-B
  ASSERT_NE(a.wait_for_screen("scrollback test beacon", 30), "") << a.screen();

  a.key("M-h");
  ASSERT_NE(a.wait_for_screen("VEK Help", 10), "") << a.screen();
  a.key("Space");
  std::string cleared;
  for (int i = 0; i < 100; ++i) {
    cleared = a.screen();
    if (!shows(cleared, "VEK Help")) break;
    usleep(50000);
  }
  EXPECT_FALSE(shows(cleared, "scrollback test beacon")) << cleared;

  a.key("PPage");
  const std::string back = a.wait_for_screen("scrollback test beacon", 10);
  ASSERT_NE(back, "") << a.screen();
  EXPECT_TRUE(shows(back, "BBB2>CQ")) << back;    // the monitor's header line with it
  EXPECT_FALSE(shows(back, "VEK Help")) << back;  // not the pop-up's own text
  EXPECT_TRUE(shows(station::screen_lines(back)[23], "\u2191")) << back;

  a.key("End");
  std::string live;
  for (int i = 0; i < 100; ++i) {
    live = a.screen();
    if (!shows(live, "scrollback test beacon")) break;
    usleep(50000);
  }
  EXPECT_FALSE(shows(live, "scrollback test beacon")) << live;
  EXPECT_TRUE(a.running());
}

}  // namespace
