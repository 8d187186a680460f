// Two vek processes in real terminals (tmux), connected over the shared
// channel as two operators would use them: connect, talk both ways, a
// remote command, an upload, and the end of the connection.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/station.h"

namespace {

using station::Channel;
using station::Terminal;

std::string row(const std::string& screen, int r) {  // from 1
  const auto lines = station::screen_lines(screen);
  return r <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(r - 1)] : "";
}

TEST(TmuxTwoStations, ConnectTalkUploadAndBye) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  Channel air("tmux");
  Terminal a(air, "mycall AAA1\n", {{"note.txt", "first line of the note\nsecond line of the note\n"}});
  Terminal b(air, "mycall BBB2\nctext Welcome to BBB2, say hello\n");
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.screen();
  ASSERT_NE(b.wait_for_screen("| BBB2", 15), "") << b.screen();

  // ALT-C and the call: the link comes up on both sides.
  a.key("M-c");
  ASSERT_NE(a.wait_for_screen("Connect to -->", 10), "") << a.screen();
  a.type("BBB2");
  a.key("Enter");
  const std::string a_up = a.wait_for_screen("***** CONNECTED to BBB2", 30);
  ASSERT_NE(a_up, "") << a.screen();
  const std::string b_up = b.wait_for_screen("***** CONNECTED to AAA1", 10);
  ASSERT_NE(b_up, "") << b.screen();
  EXPECT_NE(a.wait_for_screen("Welcome to BBB2, say hello", 20), "") << a.screen();
  EXPECT_NE(row(a.screen(), 24).find("AAA1 == BBB2"), std::string::npos) << a.screen();
  EXPECT_NE(row(b.screen(), 24).find("BBB2 == AAA1"), std::string::npos) << b.screen();

  // Lines typed on each side appear on the other.
  a.type("hello from the first station");
  a.key("Enter");
  EXPECT_NE(b.wait_for_screen("hello from the first station", 30), "") << b.screen();
  b.type("and hello back from BBB2");
  b.key("Enter");
  EXPECT_NE(a.wait_for_screen("and hello back from BBB2", 30), "") << a.screen();

  // A remote command is answered by the other station.
  a.type("//version");
  a.key("Enter");
  EXPECT_NE(a.wait_for_screen(">> VEK Version 1.1e", 30), "") << a.screen();

  // ALT-U sends a file.
  a.key("M-u");
  ASSERT_NE(a.wait_for_screen("Upload what file? -->", 10), "") << a.screen();
  a.type("note.txt");
  a.key("Enter");
  const std::string note = b.wait_for_screen("second line of the note", 40);
  EXPECT_NE(note.find("first line of the note"), std::string::npos) << b.screen();
  EXPECT_NE(a.wait_for_screen("Upload complete.", 40), "") << a.screen();
  // The message stands for about two seconds, and a key pressed meanwhile
  // only ends it.
  for (int i = 0; i < 100 && row(a.screen(), 23).find("Upload complete.") != std::string::npos; ++i) usleep(100000);

  // "//bye": the other station ends the connection; both say so.
  a.type("//bye");
  a.key("Enter");
  const std::string b_down = b.wait_for_screen("***** DISCONNECTED from AAA1", 40);
  EXPECT_NE(b_down, "") << b.screen();
  const std::string a_down = a.wait_for_screen("***** DISCONNECTED from BBB2", 40);
  EXPECT_NE(a_down.find("(remote)"), std::string::npos) << a.screen();
  EXPECT_EQ(row(a.screen(), 24).find("=="), std::string::npos) << a.screen();
  EXPECT_EQ(row(b.screen(), 24).find("=="), std::string::npos) << b.screen();

  // ALT-X ends both programs now that no connection is up.
  a.key("M-x");
  b.key("M-x");
  for (int i = 0; i < 50 && (a.running() || b.running()); ++i) usleep(100000);
  EXPECT_FALSE(a.running());
  EXPECT_FALSE(b.running());
}

}  // namespace
