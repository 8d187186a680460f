// vek's screen on the host as a user meets it: the terminal sizes it
// works in, and the words of a refused start-up still readable after the
// program ends (in the shell, and in a headless run's dump).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/station.h"

namespace {

namespace fs = std::filesystem;
using station::Channel;
using station::Terminal;

bool have_tmux() { return access("/usr/bin/tmux", X_OK) == 0; }

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_until_ended(const Terminal& t, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (!t.running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The program never writes row 25: a terminal of 24 lines shows the whole
// working screen; anything smaller gets the message instead.
TEST(HostScreen, TerminalSizes) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    int columns, lines;
    bool works;
  };
  const Case cases[] = {{80, 24, true}, {80, 25, true}, {100, 30, true}, {80, 23, false}, {79, 25, false}};
  for (const Case& c : cases) {
    Channel air("size");
    Terminal t(air, "mycall SIZE1\nbeacon 0\n", {}, "", c.columns, c.lines);
    ASSERT_TRUE(t.started());
    const std::string what = std::to_string(c.columns) + " x " + std::to_string(c.lines);
    if (c.works) {
      const std::string screen = t.wait_for_screen("| SIZE1", 15);
      ASSERT_NE(screen, "") << what << "\n" << t.screen();
      const auto rows = station::screen_lines(screen);
      ASSERT_GE(rows.size(), 24u) << what;
      EXPECT_NE(rows[23].find("| SIZE1"), std::string::npos) << what << ": status line on row 24\n" << screen;
      EXPECT_EQ(screen.find("needs a terminal"), std::string::npos) << what;
    } else {
      const std::string screen = t.wait_for_screen("needs a terminal of at least 80 columns and 24 lines", 15);
      EXPECT_NE(screen, "") << what << "\n" << t.screen();
      EXPECT_EQ(screen.find("SIZE1"), std::string::npos) << what;
    }
  }
}

std::string row24_end(const std::string& screen) {
  const auto rows = station::screen_lines(screen);
  if (rows.size() < 24 || rows[23].size() < 74) return "";
  return rows[23].substr(74);
}

// TX and RX are on the status line while a burst is sent and received,
// though both run with interrupts off and clear the field again before the
// program next waits for a key: a terminal (tmux) shows the sender's TX,
// and a headless station's dump, asked for meanwhile, the receiver's RX.
TEST(HostScreen, TxAndRxShowWhileTheBurstLasts) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Channel air("txrx");
  // A long burst: two seconds of flags before the beacon.
  Terminal a(air, "mycall AAA1\nbeacon 0\ntxdelay 2000\nbtext a long beacon\n");
  station::Station b(air, "mycall BBB2\nbeacon 0\n");
  ASSERT_TRUE(a.started());
  ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.screen();
  ASSERT_NE(b.wait_for_screen("| BBB2", 15), "");
  bool tx = false, rx = false;
  std::thread listener([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (!rx && std::chrono::steady_clock::now() < until) {
      if (row24_end(b.screen()).find("RX") != std::string::npos) rx = true;
    }
  });
  a.key("M-b");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (!tx && std::chrono::steady_clock::now() < until) {
    if (row24_end(a.screen()).find("TX") != std::string::npos) tx = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  listener.join();
  EXPECT_TRUE(tx) << "the sender's status line never showed TX";
  EXPECT_TRUE(rx) << "the receiver's status line never showed RX";
  // And both are gone once the burst is over.
  ASSERT_NE(b.wait_for_screen("AAA1>CQ", 15), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(row24_end(a.screen()).find("TX"), std::string::npos);
  EXPECT_EQ(row24_end(b.screen()).find("RX"), std::string::npos);
}

// A refused configuration: after the key the terminal is the shell's
// again, and the message is there, below what was on it before.
TEST(HostScreen, RefusedConfigurationStaysReadableInTheShell) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Channel air("badcfg");
  Terminal t(air, "mycall N0CALL\nnosuchword 1\n", {}, "'" + station::vek_binary() + "'");
  ASSERT_TRUE(t.started());
  ASSERT_NE(t.wait_for_screen("unknown cmd nosuchword", 15), "") << t.screen();
  ASSERT_NE(t.wait_for_screen("Press any key to continue", 15), "") << t.screen();
  t.key("Enter");
  ASSERT_TRUE(wait_until_ended(t, 10)) << t.screen();
  const std::string after = t.screen();
  EXPECT_NE(after.find("Line 2 unknown cmd nosuchword"), std::string::npos) << after;
}

// Headless: the same words on standard error, and the dump at exit is the
// screen the user was asked to press a key on.
TEST(HostScreen, RefusedConfigurationInTheHeadlessDumpAndOnStandardError) {
  struct Case {
    const char* config;
    const char* message;
  };
  const Case cases[] = {
      {"mycall N0CALL\nnosuchword 1\n", "Line 2 unknown cmd nosuchword"},
      {"mycall N0CALL\nmaxframe 9\n", "MAXFRAME must be between 1 and 7"},
  };
  for (const Case& c : cases) {
    char pattern[] = "/tmp/vek-badcfg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "VEK.CFG") << c.config;
    Channel air("badcfg");
    const std::string command = "cd " + dir.string() +
                                " && printf ' ' | VEK_SCREEN=headless VEK_SCREEN_DUMP=dump VEK_MODEM=" + air.modem() +
                                " " + station::vek_binary() + " -a 2>err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255) << c.message;
    const std::string err = slurp(dir / "err"), dump = slurp(dir / "dump");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(dump.find(c.message), std::string::npos) << dump;
    EXPECT_NE(dump.find("Press any key to continue"), std::string::npos) << dump;
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25) << dump;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

// A run that ends well writes nothing of its console to standard error.
TEST(HostScreen, NormalEndLeavesStandardErrorQuiet) {
  char pattern[] = "/tmp/vek-goodcfg-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "VEK.CFG") << "mycall N0CALL\nbeacon 0\n";
  Channel air("goodcfg");
  const std::string command = "cd " + dir.string() +
                              " && printf '\\033x' | VEK_SCREEN=headless VEK_MODEM=" + air.modem() + " " +
                              station::vek_binary() + " -a 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(dir / "err"), "");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
