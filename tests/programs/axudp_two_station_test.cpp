// Two vek processes linked by AX.25 over UDP on loopback, through a relay
// of the test's own that loses and swaps frames by a script: a file of
// about 1 KB comes over //type byte for byte although one of its I frames,
// the receiver's acknowledgements up to a poll, the answer to that poll and
// the first DISC are lost and two I frames arrive the wrong way round; then
// the stations part.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "tests/support/ax25_ref.h"
#include "tests/support/station.h"
#include "tests/support/udp_relay.h"

namespace {

using station::capture_and_connect;
using station::Channel;
using station::count_after;
using station::kAltD;
using station::kAltL;
using station::Station;
using station::wait_for_capture;
using udp_relay::Bytes;
using udp_relay::Fate;

constexpr int kA = 0, kB = 1;  // the relay's sides: A asks for the file, B sends it

// Each loss (and the swap) acts on a frame named by what it is, so the
// same frames meet the same fate on every run, however the timing falls.
struct Script {
  std::atomic<int> iframe_lost{0};  // B's first I frame N(S) 2
  std::atomic<int> iframe_held{0};  // B's first I frame N(S) 1, overtaken by N(S) 3
  std::atomic<int> rr_lost{0};      // A's acknowledgements, from the first until B polls
  std::atomic<int> answer_lost{0};  // A's answer to that poll
  std::atomic<int> disc_lost{0};    // A's first DISC
  bool polled = false;              // the relay's thread only

  Fate operator()(int from, const Bytes& d) {
    ax25_ref::Decoded f;
    if (!ax25_ref::decode(d, f) || !f.fcs_ok) return Fate::pass;
    const std::uint8_t c = f.control;
    const bool iframe = (c & 1) == 0, sframe = (c & 3) == 1, pf = (c & 0x10) != 0;
    const bool command = f.dest.bit7 && !f.source.bit7;
    const int ns = (c >> 1) & 7;
    if (from == kB) {
      if (sframe && command && pf) polled = true;
      if (iframe && ns == 1 && iframe_held == 0) return ++iframe_held, Fate::hold;
      if (iframe && ns == 2 && iframe_lost == 0) return ++iframe_lost, Fate::lose;
      return Fate::pass;
    }
    if (sframe && !command && !pf && (c & 0x0f) == 0x01 && !polled) return ++rr_lost, Fate::lose;
    if (sframe && !command && pf && polled && answer_lost == 0) return ++answer_lost, Fate::lose;
    if ((c & ~0x10) == 0x43 && disc_lost == 0) return ++disc_lost, Fate::lose;
    return Fate::pass;
  }
};

std::string file_text() {
  std::string text;
  for (int i = 0; text.size() < 1024; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "line %03d of the file, sent with //type over a lossy link: %c%c%c\n", i,
                  'A' + i % 26, 'a' + (i * 7) % 26, '0' + i % 10);
    text += line;
  }
  return text;
}

TEST(AxudpStations, ConnectTypeAFileOverALossyLinkAndPart) {
  Script script;
  udp_relay::Relay relay([&script](int from, const Bytes& d) { return script(from, d); });
  ASSERT_TRUE(relay.ok());
  const int a_port = udp_relay::free_port(), b_port = udp_relay::free_port();
  ASSERT_TRUE(a_port > 0 && b_port > 0);
  relay.start(a_port, b_port);
  const std::string text = file_text();
  Channel unused("axudp");
  // Short flag runs and a quick retry timer: each loss costs a retry time.
  // Frames of 128 bytes take the file past a wrap of the sequence numbers.
  const std::string common = "txdelay 20\nfrack 3\nretry 20\npaclen 128\nmaxframe 2\n";
  Station a(unused, "mycall AAA1\n" + common, {},
            {"VEK_MODEM=axudp:" + std::to_string(a_port) + ":127.0.0.1:" + std::to_string(relay.port(kA))});
  Station b(unused, "mycall BBB2\n" + common, {{"one.txt", text}},
            {"VEK_MODEM=axudp:" + std::to_string(b_port) + ":127.0.0.1:" + std::to_string(relay.port(kB))});
  ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.err();
  ASSERT_NE(b.wait_for_screen("| BBB2", 15), "") << b.err();

  ASSERT_EQ(capture_and_connect(a, "BBB2"), "");
  ASSERT_NE(a.wait_for_screen("***** CONNECTED to BBB2", 60), "") << a.screen() << a.err();
  ASSERT_NE(b.wait_for_screen("***** CONNECTED to AAA1", 30), "") << b.screen() << b.err();

  a.keys("//type one.txt\r");
  ASSERT_NE(a.wait_for_screen(">> EOF", 120), "") << a.screen() << a.err() << b.err();
  a.keys(kAltD);
  EXPECT_NE(a.wait_for_screen("***** DISCONNECTED from BBB2", 60), "") << a.screen();
  EXPECT_NE(b.wait_for_screen("***** DISCONNECTED from AAA1", 60), "") << b.screen();
  a.keys(kAltL);  // closes the capture file
  ASSERT_NE(a.wait_for_screen("Closing capture file", 10), "") << a.screen();

  // The file is written once the closing message has had its time. Its
  // lines are numbered, so a piece lost, doubled or out of order breaks
  // the one copy, and a doubled first piece shows as a second opening
  // (the monitor shows the resent copies the link set aside, later).
  const std::string captured = wait_for_capture(a.dir(), ">> EOF", 15);
  const std::size_t at = captured.find(text + "\n>> EOF");
  ASSERT_NE(at, std::string::npos) << captured.size() << " bytes captured:\n" << captured;
  EXPECT_EQ(captured.find(text.substr(0, 40)), at) << captured;
  // Every scripted loss happened, and the swap.
  EXPECT_EQ(script.iframe_lost.load(), 1);
  EXPECT_EQ(script.iframe_held.load(), 1);
  EXPECT_EQ(relay.swapped(kB), 1);
  EXPECT_GE(script.rr_lost.load(), 1);
  EXPECT_EQ(script.answer_lost.load(), 1);
  EXPECT_EQ(script.disc_lost.load(), 1);

  // Ended by the signal cleanly, not killed.
  const int a_status = a.terminate(), b_status = b.terminate();
  EXPECT_TRUE(a_status >= 0 && a_status < 1000) << a_status;
  EXPECT_TRUE(b_status >= 0 && b_status < 1000) << b_status;
  // Each station's counts are on its standard error at exit, and agree
  // with what the relay saw of it.
  EXPECT_EQ(count_after(a.err(), "frames sent "), relay.heard(kA)) << a.err();
  EXPECT_EQ(count_after(b.err(), "frames sent "), relay.heard(kB)) << b.err();
  EXPECT_EQ(count_after(a.err(), ", received "), relay.passed(kB)) << a.err();
  EXPECT_EQ(count_after(b.err(), ", received "), relay.passed(kA)) << b.err();
  EXPECT_NE(a.err().find("bad FCS 0"), std::string::npos) << a.err();
  EXPECT_NE(b.err().find("bad FCS 0"), std::string::npos) << b.err();
}

}  // namespace
