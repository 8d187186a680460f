// Two vek processes on one simulated channel, as two users on one host
// would run them: what one sends, the other shows.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "pc/machine.h"
#include "radio/sim/sim_channel.h"
#include "tests/support/station.h"

namespace {

using station::Channel;
using station::Station;

bool has_line(const std::string& screen, const std::string& pattern) {
  const std::regex re(pattern);
  for (const std::string& line : station::screen_lines(screen)) {
    if (std::regex_search(line, re)) return true;
  }
  return false;
}

// Both are up once each shows its call on the status line.
void wait_up(Station& s, const std::string& call) { ASSERT_NE(s.wait_for_screen("| " + call, 15), "") << s.err(); }

const char* const kAltB =
    "\x1b"
    "b";
const char* const kAltN =
    "\x1b"
    "n";
const char* const kAltS =
    "\x1b"
    "s";

TEST(TwoStations, ABeaconIsShownInTheOtherMonitorAndHeardList) {
  Channel air("beacon");
  Station a(air, "mycall AAA1\nbtext Hello from AAA1\n");
  Station b(air, "mycall BBB2\n");
  wait_up(a, "AAA1");
  wait_up(b, "BBB2");
  a.keys(kAltB);
  const std::string monitor = b.wait_for_screen("Hello from AAA1", 20);
  ASSERT_NE(monitor, "") << b.screen();
  EXPECT_TRUE(has_line(monitor, "^AAA1>CQ")) << monitor;

  b.keys(kAltN);
  const std::string heard = b.wait_for_screen("Nodes Recently Heard", 10);
  EXPECT_TRUE(has_line(heard, R"(^\| AAA1 .* \d\d:\d\d:\d\d +1 +\d+ +Text)")) << heard;
  // The sender did not hear itself.
  a.keys(kAltN);
  EXPECT_NE(a.wait_for_screen("None heard", 10), "") << a.screen();
  EXPECT_EQ(a.err() + b.err(), "");
}

// The sender is stopped by the kernel in the middle of a long beacon frame
// (80 bytes of text with its line end, near what a configuration line holds):
// 20 ms (within the channel's delay) and 100 ms (the receiver has to wait
// for it). The frame still arrives whole, with a good checksum.
class StoppedSender : public ::testing::TestWithParam<int> {};

TEST_P(StoppedSender, TheFrameArrivesIntact) {
  const int stop_ms = GetParam();
  std::string text;
  for (int i = 0; i < 10; ++i) text += (i ? " Beacon" : "Beacon") + std::to_string(i);  // 79: one screen row
  Channel air("stopped");
  Station a(air, "mycall AAA1\nbtext " + text + "\n");
  Station b(air, "mycall BBB2\n");
  wait_up(a, "AAA1");
  wait_up(b, "BBB2");

  // The test listens on the channel too, to stop A while it sends the frame
  // (after 333 ms of flags the frame takes about 0.7 s; carrier is heard
  // 40 ms after key-up).
  pc::boot_host();
  std::string why;
  auto ear = radio::SimChannel::open(air.name(), &why);
  ASSERT_TRUE(ear) << why;
  a.keys(kAltB);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ear->read_status(pc::now()) & 0x80) != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no carrier";
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(550));
  a.stop_for(stop_ms);
  EXPECT_EQ(ear->read_status(pc::now()) & 0x80, 0) << "the burst was over before the stop";
  ear.reset();

  const std::string monitor = b.wait_for_screen(text, 20);
  EXPECT_TRUE(has_line(monitor, "^" + text + "$")) << b.screen();
  b.keys(kAltS);
  const std::string status = b.wait_for_screen("VEK Status", 10);
  EXPECT_TRUE(has_line(status, R"(^\| +1 good frames received)")) << status;
  EXPECT_TRUE(has_line(status, R"(^\| +0 checksum errors)")) << status;
  EXPECT_TRUE(has_line(status, R"(^\| +0 framing errors)")) << status;
}

INSTANTIATE_TEST_SUITE_P(TwoStations, StoppedSender, ::testing::Values(20, 100));

}  // namespace
