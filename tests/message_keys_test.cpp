// A command key pressed while one of the program's messages still stands is
// carried out, not lost: what is typed for its prompt goes to the prompt,
// not to the connected station.
#include <gtest/gtest.h>

#include <string>

#include "radio/sim/test_air.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"

namespace {

using program::alt;
using program::Program;

TEST(MessageKeys, SnapshotRightAfterSavingTheScrollback) {
  Program p;
  radio::TestAir air;
  p.attach(&air);
  peer::Station st(air);
  p.at(0.5, [&] { st.connect(); });
  p.at(3.0, [&] { st.send_text("hello from the peer\r"); });
  p.key(8.0, alt('w'));
  const double saved = p.type(8.5, "sb.txt\r");
  // "Scrollback saved to ..." stands for two seconds; ALT-J comes at once.
  p.key(saved + 0.3, alt('j'));
  std::string prompt;
  p.at(saved + 0.6, [&] { prompt = Program::row(23); });
  p.type(saved + 0.8, "snap.txt\r");
  p.key(30.0, alt('d'));
  p.key(40.0, alt('x'));
  const Program::Result r = p.run({"-a"}, 60);
  EXPECT_EQ(r.end, Program::End::Exit);
  EXPECT_TRUE(p.file_exists("SB.TXT"));
  EXPECT_EQ(prompt.rfind("Snapshot file? -->", 0), 0u) << prompt;
  EXPECT_TRUE(p.file_exists("SNAP.TXT"));
  EXPECT_NE(p.read_file("SNAP.TXT").find("hello from the peer"), std::string::npos);
  EXPECT_EQ(st.received_text(), "");
}

}  // namespace
