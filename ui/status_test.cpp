// The status line and the connection announcements, read off the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/modem_lines.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"
#include "ui/capture.h"
#include "ui/status.h"
#include "ui/video.h"

namespace {

constexpr std::uint8_t kStatusAttr = 0x1E;

class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot_virtual();
    program_boot();
    settings_defaults();
    video_init();
    Settings.status = kStatusAttr;
    term_clear();
    Link = LinkRecord{};
    ASSERT_EQ(parse_path("DEST", Link.path), 1);
  }

  // Columns from 1 of row 24, as characters.
  static std::string status_cols(int first, int last) {
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(pc::cell(23, c - 1).ch);
    return s;
  }
  static void set_mycall(const char* call) { ASSERT_EQ(parse_call(call, Settings.mycall), 0); }
  // The user's typing position on row 23, which every writer must keep.
  static void park_cursor() { set_cursor(7, 23); }
  static void expect_parked() {
    EXPECT_EQ(pc::cursor().row, 22);
    EXPECT_EQ(pc::cursor().col, 6);
  }
};

TEST_F(StatusLine, FixedFrameWithTheOwnCall) {
  status_line();
  EXPECT_EQ(call_width, 6);
  std::string expected = " VEK 1.1e| NOCALL";
  expected.resize(72, ' ');
  expected += "|";
  EXPECT_EQ(pc::row_text(23), expected);
  EXPECT_EQ(status_cols(12, 20), "NOCALL   ");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(pc::cell(23, c).attr, kStatusAttr) << c;
  EXPECT_EQ(pc::row_text(24), "") << "row 25 is never written";
}

TEST_F(StatusLine, LinkFieldStartsOneBlankAfterTheCall) {
  struct Row {
    const char* call;
    int width;
  };
  for (Row r : {Row{"NOCALL", 6}, Row{"AB1CDE-12", 9}, Row{"K1A", 3}}) {
    SCOPED_TRACE(r.call);
    pc::boot_virtual();
    set_mycall(r.call);
    status_line();
    ASSERT_EQ(call_width, r.width);
    status_link(LINK_DISCONNECTED, LINK_CONNECTING);
    int start = r.width + 13;
    EXPECT_EQ(status_cols(12, 12 + r.width), std::string(r.call) + " ");
    EXPECT_EQ(status_cols(start, start + 7), "?? DEST ");
    EXPECT_EQ(pc::cell(23, start - 1).attr, kStatusAttr);
  }
}

TEST_F(StatusLine, LinkFieldTextOfEachState) {
  status_line();
  ASSERT_EQ(parse_path("W1AW-3 via RELAY", Link.path), 1);
  const std::pair<std::uint16_t, std::string> rows[] = {{LINK_CONNECTING, "?? W1AW-3 [via RELAY]"},
                                                        {LINK_CONNECTED, "== W1AW-3 [via RELAY]"},
                                                        {LINK_RECOVERY, "== W1AW-3 [via RELAY]"},
                                                        {LINK_DISCONNECTING, "-- W1AW-3 [via RELAY]"},
                                                        {LINK_DISCONNECTED, ""}};
  std::uint16_t old_state = LINK_DISCONNECTED;
  for (const auto& [state, text] : rows) {
    SCOPED_TRACE(state);
    std::string field = text;
    field.resize(42, ' ');
    status_link(old_state, state);
    old_state = state;
    EXPECT_EQ(status_cols(19, 60), field);
    EXPECT_EQ(status_cols(61, 80), std::string(12, ' ') + "|       ") << "nothing right of the field";
  }
}

TEST_F(StatusLine, LinkFieldShowsFirst42Characters) {
  status_line();
  pc::set_cell(23, 60, {'X', 0x07});  // column 61, just right of the field
  ASSERT_EQ(parse_path("ABCDEF-10 via DIGI1-11 DIGI2-12 DIGI3-13 DIGI4-14 DIGI5-15 DIGI6-1", Link.path), 1);
  status_link(LINK_DISCONNECTED, LINK_CONNECTING);
  EXPECT_EQ(status_cols(19, 60), std::string("?? ABCDEF-10 [via DIGI1-11,DIGI2-12,DIGI3-"));
  EXPECT_EQ(pc::cell(23, 60).ch, 'X');
}

TEST_F(StatusLine, LinkFieldReachesIntoCap) {
  // The field ends at column call_width + 54.
  const std::pair<const char*, std::string> rows[] = {{"K1ABC", "Cap"}, {"NOCALL", " ap"}, {"AB1CDE-12", "   "}};
  for (const auto& [call, left] : rows) {
    SCOPED_TRACE(call);
    set_mycall(call);
    status_line();
    put_field(60, 24, 3, kStatusAttr, "Cap");
    status_link(LINK_DISCONNECTED, LINK_CONNECTING);
    EXPECT_EQ(status_cols(60, 62), left);
  }
}

TEST_F(StatusLine, ConnectedIsAnnounced) {
  status_line();
  int beeps = pc::beep_count();
  status_link(LINK_CONNECTING, LINK_CONNECTED);
  EXPECT_EQ(pc::row_text(0), "***** CONNECTED to DEST");
  EXPECT_EQ(status_cols(19, 25), "== DEST");
  EXPECT_GT(pc::beep_count(), beeps);
  EXPECT_EQ(term_row, 2) << "the line is ended";
  EXPECT_EQ(term_col, 1);
}

TEST_F(StatusLine, DisconnectedIsAnnouncedWithItsReason) {
  const std::pair<std::uint8_t, std::string> reasons[] = {
      {1, ""}, {2, "(remote)"}, {3, "(timeout)"}, {4, "(remote busy)"}, {0, ""}, {9, ""}};
  for (const auto& [reason, text] : reasons) {
    SCOPED_TRACE(static_cast<int>(reason));
    term_clear();
    Link.disc_reason = reason;
    status_link(LINK_DISCONNECTING, LINK_DISCONNECTED);
    std::string line = "***** DISCONNECTED from DEST    " + text + " ";
    for (std::size_t i = 0; i < line.size(); ++i) EXPECT_EQ(pc::cell(0, static_cast<int>(i)).ch, line[i]) << i;
    EXPECT_EQ(pc::row_text(0), "***** DISCONNECTED from DEST" + (text.empty() ? "" : "    " + text));
  }
}

TEST_F(StatusLine, AnnouncementsReachTheCaptureFileWithTheirBlanks) {
  scratch::Dir scratch_dir("status", true);
  const std::string& dir = scratch_dir.path();
  capture_init();
  capture_open("ann.txt");
  status_link(LINK_CONNECTING, LINK_CONNECTED);
  Link.disc_reason = 1;
  status_link(LINK_CONNECTED, LINK_DISCONNECTED);
  capture_close();
  std::ifstream in(dir + "/ann.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "***** CONNECTED to DEST     \n***** DISCONNECTED from DEST     \n");
}

TEST_F(StatusLine, FailedAttemptIsAnnouncedAsDisconnection) {
  Link.disc_reason = 3;
  status_link(LINK_CONNECTING, LINK_DISCONNECTED);
  EXPECT_EQ(pc::row_text(0), "***** DISCONNECTED from DEST    (timeout)");
}

TEST_F(StatusLine, RecoveryChangesAreNotAnnounced) {
  status_line();
  park_cursor();
  int beeps = pc::beep_count();
  status_link(LINK_CONNECTED, LINK_RECOVERY);
  EXPECT_EQ(status_cols(19, 25), "== DEST");
  status_link(LINK_RECOVERY, LINK_CONNECTED);
  status_link(LINK_DISCONNECTED, LINK_CONNECTING);
  status_link(LINK_CONNECTED, LINK_DISCONNECTING);
  expect_parked();
  EXPECT_EQ(pc::screen_text().substr(0, 22), std::string(22, '\n')) << "window untouched";
  EXPECT_EQ(pc::beep_count(), beeps);
}

TEST_F(StatusLine, UnknownStateChangesNothing) {
  status_line();
  status_link(LINK_DISCONNECTED, LINK_CONNECTING);
  std::string before = pc::screen_text();
  status_link(LINK_CONNECTING, 7);
  EXPECT_EQ(pc::screen_text(), before);
}

TEST_F(StatusLine, PathWithSixDigipeatersContinuesOnTheNextRow) {
  ASSERT_EQ(parse_path("ABCDEF-10 via DIGI1-11 DIGI2-12 DIGI3-13 DIGI4-14 DIGI5-15 DIGI6-1", Link.path), 1);
  Link.disc_reason = 2;
  status_link(LINK_CONNECTED, LINK_DISCONNECTED);
  std::string line =
      "***** DISCONNECTED from ABCDEF-10 [via DIGI1-11,DIGI2-12,DIGI3-13,DIGI4-14,DIGI5-15,DIGI6-1]    (remote)";
  EXPECT_EQ(pc::row_text(0) + pc::row_text(1), line);
}

TEST_F(StatusLine, TxRxIndicators) {
  status_line();
  struct Row {
    int tx, rx;
    const char* shown;
  };
  for (Row r : {Row{1, 0, "TX   "}, Row{0, 1, "   RX"}, Row{1, 1, "TX RX"}, Row{0, 0, "     "}}) {
    park_cursor();
    status_txrx(r.tx, r.rx);
    expect_parked();
    EXPECT_EQ(status_cols(75, 79), r.shown);
    EXPECT_EQ(status_cols(73, 74), "| ");
    EXPECT_EQ(pc::cell(23, 74).attr, kStatusAttr);
  }
}

TEST_F(StatusLine, CursorPutBackAfterLinkField) {
  status_line();
  for (std::uint16_t s : {LINK_CONNECTING, LINK_DISCONNECTING, LINK_RECOVERY}) {
    park_cursor();
    status_link(LINK_CONNECTED, s);
    expect_parked();
  }
}

// ---- The modem's state ------------------------------------------------------

ModemState test_modem;
ModemState read_test_modem() { return test_modem; }

class ModemMark : public StatusLine {
 protected:
  void SetUp() override {
    StatusLine::SetUp();
    test_modem = ModemState{"kiss", 1, 0, 3, 4, 1, 0, 0, 0};
    modem_state_use(read_test_modem);
    status_line();
  }
  void TearDown() override { modem_state_use(nullptr); }
  // Column 74, and the link field from column 19 (the own call NOCALL).
  std::string mark() { return status_cols(74, 74); }
  std::string field() { return status_cols(19, 30); }
};

TEST_F(ModemMark, StandsWhileNoModemOrLostAndTheLinkFieldSaysWhichWhileDisconnected) {
  struct Step {
    int attached, lost;
    const char* mark;
    const char* field;
  };
  const Step steps[] = {
      {1, 0, " ", "            "}, {0, 0, "!", "no modem    "}, {1, 1, "!", "modem lost  "},
      {1, 1, "!", "modem lost  "}, {1, 0, " ", "            "},
  };
  for (const Step& s : steps) {
    test_modem.attached = s.attached;
    test_modem.lost = s.lost;
    status_modem();
    EXPECT_EQ(mark(), s.mark) << s.attached << s.lost;
    EXPECT_EQ(field(), s.field) << s.attached << s.lost;
    EXPECT_EQ(pc::cell(23, 73).attr, kStatusAttr);
  }
}

TEST_F(ModemMark, TheLinkFieldIsTheLinksWhileConnectedAndTheWordComesBackAfter) {
  test_modem.lost = 1;
  status_modem();
  status_link(LINK_DISCONNECTED, LINK_CONNECTING);
  Link.state = LINK_CONNECTING;
  EXPECT_EQ(field(), "?? DEST     ");
  status_modem();
  EXPECT_EQ(mark(), "!");
  EXPECT_EQ(field(), "?? DEST     ");
  status_link(LINK_CONNECTING, LINK_DISCONNECTED);
  Link.state = LINK_DISCONNECTED;
  EXPECT_EQ(field(), "modem lost  ");
}

TEST_F(ModemMark, TheStatusScreenLine) {
  char line[100];
  status_modem_line(line, sizeof line);
  EXPECT_STREQ(line, "|      Modem kiss attached  3 sent  4 received  1 dropped  0 errors");
  test_modem.lost = 1;
  status_modem_line(line, sizeof line);
  EXPECT_STREQ(line, "|      Modem kiss lost  3 sent  4 received  1 dropped  0 errors");
  test_modem.attached = 0;
  status_modem_line(line, sizeof line);
  EXPECT_STREQ(line, "|      No modem attached");
}

// A modem on audio adds the level of the last good frame; the row keeps to
// its 80 columns, the counts giving way.
TEST_F(ModemMark, TheSoundCardsLineAddsTheLevelOfTheLastFrame) {
  struct Case {
    int audio, level_db;
    std::uint32_t count;
    const char* line;
  };
  const Case cases[] = {
      {1, 0, 3, "|      Modem afsk attached  -- dBFS  3 sent  3 received  3 dropped  3 errors"},
      {2, -12, 3, "|      Modem afsk attached  -12 dBFS  3 sent  3 received  3 dropped  3 errors"},
      {2, 0, 3, "|      Modem afsk attached  0 dBFS  3 sent  3 received  3 dropped  3 errors"},
      {2, -7, 4000000000u, "|      Modem afsk attached  -7 dBFS  4000000000 sent  4000000000 received  40000"},
  };
  for (const Case& c : cases) {
    test_modem = ModemState{"afsk", 1, 0, c.count, c.count, c.count, c.count, c.audio, c.level_db};
    char line[120];
    status_modem_line(line, sizeof line);
    EXPECT_STREQ(line, c.line);
  }
}

}  // namespace
