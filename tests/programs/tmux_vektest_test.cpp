// vektest in real terminals (tmux) on a simulated channel shared with vek:
// a keyed vektest is heard as carrier by another vektest and by vek, whose
// beacon waits for the channel; the alignment mode measures a vek beacon's
// edges; the ending signals leave the terminal as it was.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/station.h"

namespace {

namespace fs = std::filesystem;
using station::Channel;
using station::Station;
using station::Terminal;

std::string row(const std::string& screen, int r) {  // from 1
  const auto lines = station::screen_lines(screen);
  return r <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(r - 1)] : "";
}

// The four columns of an indicator on row 24 ("" when the row is shorter).
std::string indicator(const std::string& screen, int col) {
  std::string r = row(screen, 24);
  r.resize(80, ' ');
  return r.substr(static_cast<std::size_t>(col - 1), 4);
}

bool eventually(const std::function<bool()>& f, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return f();
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

constexpr const char* kTitle = "VEK Test  Version 0.7    Alignment and Test Program for Vekstra";
constexpr int kCd = 7, kTx = 59;

TEST(TmuxVektest, CarrierHeardBeaconWaitsAndAlignmentMeasuresVek) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string vektest = quoted(station::build_binary("vektest"));
  Channel air("vektest");
  Terminal a(air, "", {}, vektest);
  Terminal b(air, "", {}, vektest);
  Terminal v(air, "mycall VVV1\n");
  Station listener(air, "mycall LLL2\n");
  ASSERT_TRUE(a.started() && b.started() && v.started());
  ASSERT_NE(a.wait_for_screen(kTitle, 15), "") << a.screen();
  ASSERT_NE(b.wait_for_screen(kTitle, 15), "") << b.screen();
  ASSERT_NE(v.wait_for_screen("| VVV1", 15), "") << v.screen();
  ASSERT_NE(listener.wait_for_screen("LLL2", 15), "");
  EXPECT_EQ(indicator(b.screen(), kCd), "    ");
  // The box characters of code page 437 as the terminal shows them.
  std::string rule;
  for (int i = 0; i < 77; ++i) rule += "─";
  EXPECT_EQ(row(a.screen(), 1), "┌" + rule + "┐");
  EXPECT_EQ(row(a.screen(), 4), "└" + rule + "┘");

  // SPACE keys a: b shows carrier.
  a.key("Space");
  EXPECT_TRUE(eventually([&] { return indicator(a.screen(), kTx) == " TX "; }, 5)) << a.screen();
  EXPECT_TRUE(eventually([&] { return indicator(b.screen(), kCd) == " CD "; }, 5)) << b.screen();

  // vek's beacon waits while a holds the channel: sent over a's carrier it
  // would be lost in the mix and never reach the listener at all.
  v.key("M-b");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(listener.screen().find("VVV1>"), std::string::npos) << listener.screen();
  EXPECT_EQ(indicator(b.screen(), kCd), " CD ");
  a.key("Space");
  EXPECT_TRUE(eventually([&] { return indicator(a.screen(), kTx) == "    "; }, 5)) << a.screen();
  EXPECT_NE(listener.wait_for_screen("VVV1>CQ", 20), "") << listener.screen();
  EXPECT_TRUE(eventually([&] { return indicator(b.screen(), kCd) == "    "; }, 5)) << b.screen();

  // The alignment mode of b measures the next beacon of vek.
  b.key("F1");
  ASSERT_NE(b.wait_for_screen("Modem Alignment", 5), "") << b.screen();
  v.key("M-b");
  const std::string measured = b.wait_for_screen("Low -> High error:", 20);
  ASSERT_NE(measured, "") << b.screen();
  long rise = 99, fall = 99;
  const std::string line = row(measured, 16);
  const auto at = line.find("Low -> High error:");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(line.c_str() + at, "Low -> High error: %ld%% High -> Low error: %ld%%", &rise, &fall), 2)
      << line;
  std::printf("vektest measuring a vek beacon: %s\n", line.substr(at, 56).c_str());
  EXPECT_LE(std::labs(rise), 1) << line;
  EXPECT_LE(std::labs(fall), 1) << line;

  // Any key leaves the mode, ESC ends the program.
  b.key("a");
  EXPECT_TRUE(eventually([&] { return b.screen().find("Modem Alignment") == std::string::npos; }, 5));
  a.key("Escape");
  b.key("Escape");
  EXPECT_TRUE(eventually([&] { return !a.running() && !b.running(); }, 10));
}

// The vektest process running in a terminal's directory.
pid_t vektest_pid(const std::string& dir) {
  const fs::path exe = fs::canonical(station::build_binary("vektest"));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e1, e2;
    if (fs::read_symlink(entry.path() / "exe", e1) == exe && fs::read_symlink(entry.path() / "cwd", e2) == dir)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

TEST(TmuxVektest, EndingSignalsUnkeyAndRestoreTheTerminal) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string vektest = quoted(station::build_binary("vektest"));
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    Channel air("vtsig");
    Terminal listener(air, "", {}, vektest);
    Terminal t(air, "", {},
               "sh -c " + quoted("stty -g > before; " + station::build_binary("vektest") +
                                 "; echo status $?; stty -g > after; sleep 60"));
    ASSERT_NE(t.wait_for_screen(kTitle, 15), "") << t.screen();
    ASSERT_NE(listener.wait_for_screen(kTitle, 15), "") << listener.screen();
    t.key("Space");
    ASSERT_TRUE(eventually([&] { return indicator(listener.screen(), kCd) == " CD "; }, 5)) << listener.screen();
    const pid_t pid = vektest_pid(fs::canonical(t.dir()));
    ASSERT_GT(pid, 0);
    // The program's shape 15/15 is no cursor.
    EXPECT_TRUE(eventually([&] { return !t.cursor_visible(); }, 5));
    if (signo == SIGTERM) {  // SIGUSR1 asks for a screen dump, and on a terminal does nothing
      kill(pid, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(vektest_pid(fs::canonical(t.dir())), pid);
      EXPECT_NE(row(t.screen(), 2).find(kTitle), std::string::npos) << t.screen();
      EXPECT_EQ(indicator(listener.screen(), kCd), " CD ");
    }
    kill(pid, signo);
    EXPECT_NE(t.wait_for_screen("status " + std::to_string(128 + signo), 10), "") << t.screen();
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_TRUE(eventually([&] { return indicator(listener.screen(), kCd) == "    "; }, 5)) << listener.screen();
    EXPECT_TRUE(eventually([&] { return !read_file(t.dir() + "/after").empty(); }, 5));
    EXPECT_EQ(read_file(t.dir() + "/after"), read_file(t.dir() + "/before"));
    // The screen the program left is gone: the shell's lines are all there is.
    EXPECT_EQ(t.screen().find("Commands:"), std::string::npos) << t.screen();
    listener.key("Escape");
  }
}

}  // namespace
