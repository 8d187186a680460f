// Every key of the key table, and the transmitter unkeyed however the
// program ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;

class KeysTest : public vektest_test::VektestTest {};

TEST_F(KeysTest, EachKeyActsAsTheTableSays) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> keys;
    bool tx_shown, td_shown;
    std::uint8_t data_bits;  // port 0x378, bits 0 (transmit data) and 1 (PTT)
  };
  const Case cases[] = {
      {"SPACE keys", {VT_KEY_SPACE}, true, false, 0x02},
      {"SPACE twice unkeys", {VT_KEY_SPACE, VT_KEY_SPACE}, false, false, 0x00},
      {"F2 sets transmit data", {VT_KEY_F2}, false, true, 0x01},
      {"F2 twice clears it", {VT_KEY_F2, VT_KEY_F2}, false, false, 0x00},
      {"SPACE and F2 apart", {VT_KEY_F2, VT_KEY_SPACE}, true, true, 0x03},
      {"F4 does nothing", {VT_KEY_F4}, false, false, 0x00},
      {"F4 while keyed", {VT_KEY_SPACE, VT_KEY_F4}, true, false, 0x02},
      {"other keys do nothing", {0x1E61, 0x1C0D, 0x3F00, 0x4800, 0x1E00}, false, false, 0x00},
      // The key that ends a mode goes nowhere else.
      {"SPACE ends F3 only", {VT_KEY_F3, VT_KEY_SPACE}, false, false, 0xFF},
      {"F2 ends F1 only", {VT_KEY_F1, VT_KEY_F2}, false, false, 0x00},
      {"settings persist across a mode", {VT_KEY_SPACE, VT_KEY_F2, VT_KEY_F1, VT_KEY_F4}, true, true, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reboot();
    pc::Clocks t = 10 * kMs;
    for (std::uint16_t code : c.keys) key(t += 20 * kMs, code);
    std::string row24;
    int data = -1;
    std::string screen;
    at(t + 50 * kMs, [&] {
      row24 = cells(1, 24, 80);
      data = pc::in(0x378);
      screen = pc::screen_text();
    });
    key(t + 60 * kMs, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(row24.substr(58, 4), c.tx_shown ? " TX " : "    ");
    EXPECT_EQ(row24.substr(41, 4), c.td_shown ? " TD " : "    ");
    EXPECT_EQ(air().ptt(), false) << "the end unkeys";
    if (c.data_bits != 0xFF) {
      EXPECT_EQ(data & 0x03, c.data_bits);
    } else {
      EXPECT_EQ(data & 0x02, 0);  // the square wave leaves the data bit where it was
    }
    EXPECT_EQ(screen.find("Press Any Key"), std::string::npos) << screen;
  }
}

// ESC and ALT-X end the program with status 0 and the transmitter
// unkeyed; the transmit-data bit is left as it was.
TEST_F(KeysTest, EscAndAltXEndUnkeyed) {
  for (std::uint16_t end : {VT_KEY_ESC, VT_KEY_ALT_X}) {
    SCOPED_TRACE(end);
    reboot();
    key(10 * kMs, VT_KEY_F2);
    key(20 * kMs, VT_KEY_SPACE);
    bool keyed = false;
    at(30 * kMs, [&] { keyed = air().ptt(); });
    key(40 * kMs, end);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(keyed);
    EXPECT_FALSE(air().ptt());
    EXPECT_TRUE(air().txd());
    EXPECT_EQ(air().transitions().back().line, radio::TestAir::Line::Ptt);
  }
}

// Started with PTT keyed by whatever ran before, the program unkeys first.
TEST_F(KeysTest, StartUnkeysTheTransmitter) {
  pc::out(0x378, 0x02);
  ASSERT_TRUE(air().ptt());
  bool keyed_at_start = true;
  at(5 * kMs, [&] { keyed_at_start = air().ptt(); });
  key(10 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(keyed_at_start);
}

// Interrupts are cleared only while measuring: never in the main loop,
// the square wave or the alignment mode's waits.
TEST_F(KeysTest, InterruptsStayEnabledOutsideTheMeasuring) {
  std::vector<bool> enabled;
  auto sample = [&] { enabled.push_back(pc::interrupts_enabled()); };
  for (int ms : {5, 15}) at(static_cast<pc::Clocks>(ms) * kMs, sample);
  key(20 * kMs, VT_KEY_F3);
  for (int ms : {30, 60, 90}) at(static_cast<pc::Clocks>(ms) * kMs, sample);
  key(100 * kMs, VT_KEY_SPACE);
  key(110 * kMs, VT_KEY_F1);
  for (int ms : {120, 200}) at(static_cast<pc::Clocks>(ms) * kMs, sample);
  key(300 * kMs, VT_KEY_ESC);
  key(310 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(enabled, std::vector<bool>(7, true));
}

}  // namespace
