// The whole program on the virtual clock with the test peer on the air:
// connecting with a function key, talking, the status screen, an upload,
// and taking the connection down.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "ax25/link.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/popup.h"

namespace {

using program::alt;
using program::fkey;
using program::Program;
using State = peer::Station::State;

std::string counter_line(long n, const char* what) {
  char line[80];
  std::snprintf(line, sizeof line, "|      %8ld %s", n, what);
  return line;
}

TEST(Connection, FunctionKeyConnectsTalksAndDisconnects) {
  Program p(program::basic_config() + "define f1 ~cPEER^M\n");
  radio::TestAir air;
  p.attach(&air);
  peer::Station st(air);
  p.key(1.0, fkey(1));
  std::string during, status_row;
  p.type(6.0, "hello there\r");
  p.at(8.0, [&] { st.send_text("from the peer\r"); });
  p.at(14.0, [&] {
    during = Program::screen();
    status_row = Program::row(24);
  });
  p.key(15.0, alt('d'));
  std::string after;
  p.at(24.0, [&] { after = Program::screen(); });
  p.key(25.0, alt('x'));
  const Program::Result r = p.run({"-a"}, 60);
  EXPECT_EQ(r.end, Program::End::Exit);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(during.find("***** CONNECTED to PEER"), std::string::npos) << during;
  EXPECT_NE(during.find("hello there"), std::string::npos);
  EXPECT_NE(during.find("from the peer"), std::string::npos);
  EXPECT_NE(status_row.find("== PEER"), std::string::npos) << status_row;
  EXPECT_EQ(st.received_text(), "hello there\r");
  EXPECT_EQ(st.state(), State::Disconnected);
  EXPECT_NE(after.find("***** DISCONNECTED from PEER\n"), std::string::npos) << after;
}

TEST(Connection, ConnectPromptTakesADigipeaterPath) {
  Program p;
  radio::TestAir air;
  p.attach(&air);
  peer::Station::Options opt;
  opt.via = {"RELAY"};
  peer::Station st(air, opt);
  p.key(1.0, alt('c'));
  p.type(1.5, "peer via relay\r");
  std::string during;
  p.at(10.0, [&] { during = Program::row(24); });
  p.key(12.0, alt('d'));
  p.key(20.0, alt('x'));
  p.run({"-a"}, 60);
  ASSERT_FALSE(st.heard.empty());
  EXPECT_EQ(st.heard[0].digis, (std::vector<std::string>{"RELAY"}));
  EXPECT_NE(during.find("== PEER [via RELAY]"), std::string::npos) << during;
}

TEST(Connection, ConnectPromptOnlyWhileDisconnected) {
  Program p;
  radio::TestAir air;
  p.attach(&air);
  peer::Station st(air);
  p.at(0.5, [&] { st.connect(); });
  p.key(5.0, alt('c'));
  std::string row23;
  p.at(5.5, [&] { row23 = Program::row(23); });
  p.key(6.0, alt('d'));
  p.key(15.0, alt('x'));
  p.run({"-a"}, 60);
  EXPECT_EQ(row23.find("Connect to"), std::string::npos);
}

TEST(Connection, StatusScreenShowsEachCounterAndTheUptime) {
  Program p;
  radio::TestAir air;
  p.attach(&air);
  peer::Station st(air);
  p.at(0.5, [&] { st.connect(); });
  p.at(3.0, [&] { st.send_reject(); });
  p.at(4.0, [&] { st.send_reject(); });
  // An uptime of 90061 seconds when the screen is drawn.
  p.at(6.0, [] { start_time = pc::calendar_now() - 90061; });
  p.key(6.0, alt('s'));
  std::string first, second;
  long good = 0, framing = 0, checksum = 0, qover = 0, bover = 0, sent = 0, captured = 0;
  p.at(7.0, [&] {
    first = Program::screen();
    good = static_cast<long>(rx_good);
    framing = static_cast<long>(rx_framing_errors);
    checksum = static_cast<long>(rx_checksum_errors);
    qover = static_cast<long>(rx_queue_overflows);
    bover = static_cast<long>(rx_buffer_overflows);
    sent = static_cast<long>(tx_frames);
  });
  p.key(8.0, program::key_code(' '));
  p.key(9.0, alt('l'));
  p.type(9.5, "cap.txt\r");
  p.key(11.0, alt('s'));
  p.at(12.0, [&] {
    second = Program::screen();
    captured = static_cast<long>(capture_bytes);
  });
  p.key(13.0, program::key_code(' '));
  p.key(14.0, alt('d'));
  p.key(20.0, alt('x'));
  p.run({"-a"}, 60);

  EXPECT_NE(first.find("    Uptime 1 01:01:01\n"), std::string::npos) << first;
  EXPECT_NE(first.find("|      Status at 08/10/93 14:03:"), std::string::npos) << first;
  const std::string lines[] = {
      counter_line(good, "good frames received"),
      counter_line(framing, "framing errors"),
      counter_line(checksum, "checksum errors"),
      "",
      counter_line(qover, "receive queue overflows"),
      counter_line(bover, "receive buffer overflows"),
      counter_line(2, "REJ frames received"),
      counter_line(0, "FRMR frames received"),
      "",
      counter_line(sent, "frames transmitted"),
  };
  std::string block;
  for (const std::string& l : lines) block += l + "\n";
  EXPECT_NE(first.find("\n\n" + block), std::string::npos) << first;
  EXPECT_GT(good, 0);
  EXPECT_EQ(first.find("Capturing to"), std::string::npos);
  char capture_line[80];
  std::snprintf(capture_line, sizeof capture_line, "|       Capturing to CAP.TXT (%ld bytes captured)", captured);
  EXPECT_NE(second.find(capture_line), std::string::npos) << second;
}

TEST(Connection, UploadReachesThePeer) {
  Program p;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of the upload\n";
  p.write_file("file.txt", text);
  radio::TestAir air;
  p.attach(&air);
  peer::Station st(air);
  p.at(0.5, [&] { st.connect(); });
  p.key(5.0, alt('u'));
  p.type(5.5, "file.txt\r");
  p.key(100.0, alt('d'));
  p.key(110.0, alt('x'));
  const Program::Result r = p.run({"-a"}, 200);
  EXPECT_EQ(r.status, 0);
  std::string want = text;
  for (char& c : want) c = c == '\n' ? '\r' : c;
  EXPECT_EQ(st.received_text(), want);
}

TEST(Connection, ExitRefusedWhileConnected) {
  Program p;
  radio::TestAir air;
  p.attach(&air);
  peer::Station st(air);
  p.at(0.5, [&] { st.connect(); });
  p.key(5.0, alt('x'));
  bool still_running = false;
  p.at(8.0, [&] { still_running = Link.state == LINK_CONNECTED; });
  p.at(9.0, [&] { st.disconnect(); });
  std::string after;
  p.at(14.0, [&] { after = Program::screen(); });
  p.key(15.0, alt('x'));
  const Program::Result r = p.run({"-a"}, 60);
  EXPECT_TRUE(still_running);
  EXPECT_EQ(r.end, Program::End::Exit);
  EXPECT_NE(after.find("***** DISCONNECTED from PEER    (remote)"), std::string::npos) << after;
}

}  // namespace
