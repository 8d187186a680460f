// The screen as the user sees it: header box, command list, legend, the
// mode boxes and the indicators in their places and attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;
using vektest_test::rep;

class ScreenTest : public vektest_test::VektestTest {};

const std::string kTop = "┌" + rep("─", 77) + "┐";
const std::string kBottom = "└" + rep("─", 77) + "┘";

std::string boxed(const std::string& inner) {  // plain ASCII text between the side lines
  return "│" + inner + std::string(77 - inner.size(), ' ') + "│";
}

const std::vector<std::string> kMainRows = {
    kTop,
    boxed("  VEK Test  Version 0.7    Alignment and Test Program for Vekstra"),
    boxed("  LPT1 0x378: TX data pin 2, PTT pin 3, RX data pin 15, carrier pin 11 high"),
    kBottom,
    "  Commands:",
    "    [ESC]     to exit",
    "    [SPACE]   to toggle transmit on and off",
    "    [F1]      for on-air modem alignment mode",
    "    [F2]      to toggle transmit data level",
    "    [F3]      to select 600hz transmit modulation",
    "    [F4]      for loopback alignment (not implemented)",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "     Carrier         Receive           Transmit         Push To",
    "     Detect           Data               Data             Talk",
    "",
    "",
};

const std::string kEmptyInner = "│" + std::string(77, ' ') + "│";
const std::string kExitBorder = "└" + rep("─", 27) + " Press Any Key To Exit " + rep("─", 27) + "┘";

TEST_F(ScreenTest, MainScreenModeBoxesAndEnd) {
  struct Case {
    const char* what;
    std::uint16_t mode_key;        // 0: the main screen alone
    std::vector<std::string> box;  // rows 13-18
  };
  const Case cases[] = {
      {"main screen", 0, {"", "", "", "", "", ""}},
      {"600 Hz",
       VT_KEY_F3,
       {"┌" + rep("─", 30) + " 600hz Transmit " + rep("─", 31) + "┐", kEmptyInner,
        boxed(std::string(22, ' ') + "Transmitting 600hz square wave"), kEmptyInner, kEmptyInner, kExitBorder}},
      {"alignment",
       VT_KEY_F1,
       {"┌" + rep("─", 30) + " Modem Alignment " + rep("─", 30) + "┐",
        boxed("   Adjust modem for lowest numbers possible  (see manual for more info)"), kEmptyInner, kEmptyInner,
        kEmptyInner, kExitBorder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reboot();
    std::vector<std::string> seen, after_mode;
    pc::CursorState shape{};
    if (c.mode_key != 0) key(10 * kMs, c.mode_key);
    at(50 * kMs, [&] {
      for (int r = 1; r <= 25; ++r) seen.push_back(row(r));
      shape = pc::cursor();
    });
    key(60 * kMs, 0x1E61);  // 'a' ends a mode
    at(80 * kMs, [&] {
      for (int r = 1; r <= 25; ++r) after_mode.push_back(row(r));
    });
    key(90 * kMs, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    std::vector<std::string> expected = kMainRows;
    for (int i = 0; i < 6; ++i) expected[12 + static_cast<std::size_t>(i)] = c.box[static_cast<std::size_t>(i)];
    ASSERT_EQ(seen.size(), 25u);
    for (std::size_t r = 0; r < 25; ++r) EXPECT_EQ(seen[r], expected[r]) << "row " << r + 1;
    EXPECT_EQ(shape.start_line, 15);
    EXPECT_EQ(shape.end_line, 15);
    // The mode's box is gone, in attribute 0; the key did nothing else.
    for (std::size_t r = 0; r < 25; ++r) EXPECT_EQ(after_mode[r], kMainRows[r]) << "row " << r + 1;
    // The end: blank screen, cursor shape 12-13.
    EXPECT_EQ(pc::screen_text(), std::string(25, '\n'));
    EXPECT_EQ(pc::cursor().start_line, 12);
    EXPECT_EQ(pc::cursor().end_line, 13);
  }
}

TEST_F(ScreenTest, ClosedBoxRowsAreBlanksInAttributeZero) {
  bool blank = false;
  key(10 * kMs, VT_KEY_F3);
  key(30 * kMs, VT_KEY_SPACE);
  at(40 * kMs, [&] {
    blank = true;
    for (int r = 13; r <= 18; ++r) blank = blank && cells(1, r, 79) == std::string(79, ' ') && attrs_are(1, r, 79, 0);
  });
  key(50 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(blank);
}

// Each indicator: its text in attribute 0x70 when active, 4 blanks in
// attribute 0 when not, at its column of row 24; a carrier-detect bit that
// reads 0 is carrier.
TEST_F(ScreenTest, IndicatorsAtTheirColumnsInTheirAttributes) {
  struct Sample {
    std::string row24;
    bool cd_attr, rd_attr, td_attr, tx_attr;
    int status;
  };
  auto sample = [](Sample& s) {
    s.row24 = cells(1, 24, 80);
    s.cd_attr = attrs_are(7, 24, 4, s.row24.substr(6, 4) == " CD " ? 0x70 : 0);
    s.rd_attr = attrs_are(23, 24, 4, s.row24.substr(22, 4) == " RD " ? 0x70 : 0);
    s.td_attr = attrs_are(42, 24, 4, s.row24.substr(41, 4) == " TD " ? 0x70 : 0);
    s.tx_attr = attrs_are(59, 24, 4, s.row24.substr(58, 4) == " TX " ? 0x70 : 0);
    s.status = pc::in(0x379);
  };
  Sample none{}, all{}, back{};
  at(20 * kMs, [&] { sample(none); });
  air().set_carrier(25 * kMs, true);
  air().set_rxd(25 * kMs, true);
  key(26 * kMs, VT_KEY_SPACE);
  key(27 * kMs, VT_KEY_F2);
  at(40 * kMs, [&] { sample(all); });
  air().set_carrier(45 * kMs, false);
  air().set_rxd(45 * kMs, false);
  key(46 * kMs, VT_KEY_SPACE);
  key(47 * kMs, VT_KEY_F2);
  at(60 * kMs, [&] { sample(back); });
  key(70 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);

  std::string lit(80, ' ');
  lit.replace(6, 4, " CD ").replace(22, 4, " RD ").replace(41, 4, " TD ").replace(58, 4, " TX ");
  EXPECT_EQ(none.row24, std::string(80, ' '));
  EXPECT_EQ(all.row24, lit);
  EXPECT_EQ(back.row24, std::string(80, ' '));
  // Never shown yet, they are the blanks of the cleared screen.
  for (const Sample* s : {&all, &back}) {
    EXPECT_TRUE(s->cd_attr && s->rd_attr && s->td_attr && s->tx_attr) << s->row24;
  }
  // Carrier shows while status bit 7 reads 0; receive data while bit 3 reads 1.
  EXPECT_EQ(all.status & 0x80, 0);
  EXPECT_EQ(all.status & 0x08, 0x08);
  EXPECT_EQ(none.status & 0x80, 0x80);
}

// Nothing is redrawn while the lines stay as they are; each change of a
// line redraws its indicator once.
TEST_F(ScreenTest, IndicatorsChangeOnlyWhenALineChanges) {
  std::vector<std::uint32_t> gen;
  auto mark = [&] { gen.push_back(pc::screen_generation()); };
  at(20 * kMs, mark);
  at(500 * kMs, mark);  // lines unchanged: nothing drawn
  air().set_carrier(600 * kMs, true);
  at(700 * kMs, mark);
  at(1500 * kMs, mark);  // carrier steady
  air().set_rxd(1600 * kMs, true);
  at(1700 * kMs, mark);
  at(2500 * kMs, mark);
  key(2600 * kMs, VT_KEY_ESC);
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(gen.size(), 6u);
  EXPECT_EQ(gen[1], gen[0]);
  EXPECT_NE(gen[2], gen[1]);
  EXPECT_EQ(gen[3], gen[2]);
  EXPECT_NE(gen[4], gen[3]);
  EXPECT_EQ(gen[5], gen[4]);
}

}  // namespace
