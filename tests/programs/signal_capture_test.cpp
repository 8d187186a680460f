// A run ended by a signal keeps its capture file as ALT-X does: two headless
// stations on a channel of their own, one capturing the other's beacon.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/station.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SignalCapture, WhatWasShownIsInTheFileAfterTheSignal) {
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signo));
    station::Channel air("capsig");
    station::Station a(air, "mycall AAA1\nbeacon 0\ncapture 2048\n");
    station::Station b(air, "mycall BBB1\nbeacon 0\nbtext captured beacon text\n");
    ASSERT_NE(a.wait_for_screen("AAA1", 10), "");
    ASSERT_NE(b.wait_for_screen("BBB1", 10), "");
    a.keys("\x1bl");  // ALT-L
    ASSERT_NE(a.wait_for_screen("Capture file?", 10), "");
    a.keys("cap.txt\r");
    const auto capturing = [](const std::string& s) {
      const auto rows = station::screen_lines(s);
      return rows.size() >= 24 && rows[23].find("Cap") != std::string::npos;
    };
    ASSERT_NE(a.wait_for_screen(capturing, 10), "");
    b.keys(
        "\x1b"
        "b");  // ALT-B
    const std::string shown = a.wait_for_screen("captured beacon text", 15);
    ASSERT_NE(shown, "");
    // Far less than the buffer: nothing has been written out yet.
    EXPECT_EQ(slurp(a.dir() + "/CAP.TXT"), "");
    EXPECT_EQ(a.end_by_signal(signo), 128 + signo);
    const std::string file = slurp(a.dir() + "/CAP.TXT");
    EXPECT_NE(file.find("BBB1>CQ"), std::string::npos) << file;
    EXPECT_NE(file.find("captured beacon text"), std::string::npos) << file;
  }
}

}  // namespace
