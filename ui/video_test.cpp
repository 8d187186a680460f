#include "ui/video.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/program.h"
#include "ui/capture.h"

namespace {

// A booted PC with the screen layer set up, in a directory of its own.
class Video : public ::testing::Test {
 protected:
  program::Program run{"", ""};
  void SetUp() override {
    Settings.capture = 2048;
    Settings.sound = 1;
    video_init();
    capture_init();
  }
  static std::string row(int r) { return program::Program::row(r); }
  static pc::Cell at(int col, int row) { return pc::cell(row - 1, col - 1); }
  std::string captured(const char* name = "CAP.TXT") {
    capture_close();
    return run.read_file(name);
  }
  static void write(const std::string& s, std::uint8_t attr = 0x07) {
    term_raw(attr, s.data(), static_cast<std::uint16_t>(s.size()));
  }
};

TEST_F(Video, EmptyTextChangesNothing) {
  term_goto(5, 3);
  write("");
  EXPECT_EQ(term_col, 5);
  EXPECT_EQ(term_row, 3);
  EXPECT_EQ(pc::screen_text(), std::string(25, '\n'));
}

TEST_F(Video, LongLineWrapsAtColumn80) {
  std::string line(80, 'a');
  write(line + "bcdef");
  EXPECT_EQ(row(1), line);
  EXPECT_EQ(row(2), "bcdef");
  EXPECT_EQ(term_col, 6);
  EXPECT_EQ(term_row, 2);
}

TEST_F(Video, EightyCharactersAndLineFeedLeaveAnEmptyRow) {
  write(std::string(80, 'x') + "\nnext");
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "next");
}

TEST_F(Video, TabStops) {
  struct Case {
    std::string before;
    int col, row;  // where the character after the TAB lands
  } cases[] = {
      {"", 8, 1},                     // seven blanks from column 1
      {"abcdef", 8, 1},               // one blank from column 7
      {"abcdefg", 16, 1},             // a full stop from column 8
      {std::string(72, '-'), 80, 1},  // from column 73 to the last stop
      {std::string(79, '-'), 1, 2},   // one blank at column 80, then a new line
  };
  for (const Case& c : cases) {
    term_clear();
    write(c.before + "\tX");
    SCOPED_TRACE(c.before.size());
    EXPECT_EQ(at(c.col, c.row).ch, 'X');
    for (int col = static_cast<int>(c.before.size()) + 1; col < c.col || (c.row == 2 && col <= 80); ++col)
      EXPECT_EQ(at(col, 1).ch, ' ');
  }
}

TEST_F(Video, EscapeShowsAsABlank) {
  write(
      "a\x1b"
      "b");
  EXPECT_EQ(row(1), "a b");
  EXPECT_EQ(term_col, 4);
}

TEST_F(Video, WindowTextTakesTheCallersAttribute) {
  write("in", 0x70);
  write("own", 0x0F);
  EXPECT_EQ(at(1, 1).attr, 0x70);
  EXPECT_EQ(at(3, 1).attr, 0x0F);
  EXPECT_EQ(at(6, 1).attr, 0x07);
}

TEST_F(Video, NewLineOnRow22ScrollsOnlyTheWindow) {
  Settings.normal = 0x1E;
  put_field(1, 23, 80, 0x07, "typed text");
  put_field(1, 24, 80, 0x70, "status line");
  for (int i = 1; i <= 22; ++i) term_printf(0x07, "line %d\n", i);
  EXPECT_EQ(row(1), "line 2");
  EXPECT_EQ(row(22), "");
  EXPECT_EQ(term_row, 22);
  EXPECT_EQ(term_col, 1);
  term_printf(0x07, "line 23");
  EXPECT_EQ(row(21), "line 22");
  EXPECT_EQ(row(22), "line 23");
  EXPECT_EQ(at(7, 22).attr, 0x07);
  EXPECT_EQ(at(8, 22).attr, 0x1E);  // scrolled in with Settings.normal
  EXPECT_EQ(row(23), "typed text");
  EXPECT_EQ(row(24), "status line");
}

TEST_F(Video, BellsAreLeftOutAndAlertOnce) {
  for (int sound : {1, 0}) {
    term_clear();
    Settings.sound = static_cast<std::uint16_t>(sound);
    int before = pc::beep_count();
    char text[] = "a\ab\a";
    term_text(0x07, text);
    EXPECT_EQ(row(1), "ab");
    EXPECT_STREQ(text, "a\ab\a");  // the caller's text is left as it was
    // One alert is BEL, blank, BEL on the console.
    EXPECT_EQ(pc::beep_count() - before, sound ? 2 : 0);
  }
}

TEST_F(Video, AlertIsBellBlankBellAtTheCursor) {
  put_field(1, 23, 3, 0x07, "XYZ");
  set_cursor(2, 23);
  int before = pc::beep_count();
  alert();
  EXPECT_EQ(pc::beep_count() - before, 2);
  EXPECT_EQ(row(23), "X Z");
  EXPECT_EQ(pc::cursor().col, 2);
}

TEST_F(Video, WhatGoesIntoTheCaptureFile) {
  capture_open("CAP.TXT");
  Settings.sound = 0;
  term_write(0x07, "write\n", 6);
  term_text(0x07, "te\axt");
  term_newline();
  term_newline();  // at column 1: nothing
  term_printf(0x07, "%d-%s\n", 42, "fmt");
  term_puts(0x07, "puts\n");
  term_raw(0x07, "raw\n", 4);
  put_field(1, 23, 10, 0x07, "field");
  term_title(1, "title");
  EXPECT_EQ(captured(), "write\ntext\n42-fmt\n");
}

TEST_F(Video, TextWithBellsReachesTheCaptureInOnePiece) {
  // The buffer holds 2048 bytes; 1800 are in it before the text comes.
  struct Case {
    std::string text;
    std::size_t in_file;  // bytes written out once the text is captured
  } cases[] = {
      {std::string(100, 'a') + "\a" + std::string(200, 'b'), 1800},  // 300 do not fit: the 1800 go first
      {std::string(100, 'a') + "\a" + std::string(100, 'b'), 0},     // 200 fit: nothing is written yet
      {std::string(300, 'c'), 1800},
  };
  Settings.sound = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    capture_open("CAP.TXT");
    std::string before(1800, 'x');
    term_write(0x07, before.data(), static_cast<std::uint16_t>(before.size()));
    term_text(0x07, c.text.c_str());
    EXPECT_EQ(run.read_file("CAP.TXT").size(), c.in_file);
    std::string kept;
    for (char ch : c.text)
      if (ch != '\a') kept += ch;
    EXPECT_EQ(captured(), before + kept);
  }
}

TEST_F(Video, NewlineAtColumnOneDrawsNothing) {
  term_goto(1, 5);
  term_newline();
  EXPECT_EQ(term_row, 5);
  write("x");
  term_newline();
  EXPECT_EQ(term_row, 6);
  EXPECT_EQ(term_col, 1);
}

TEST_F(Video, LongFormattedTextIsCut) {
  capture_open("CAP.TXT");
  std::string big(1200, 'z');
  term_printf(0x07, "%s", big.c_str());
  EXPECT_EQ(captured(), std::string(999, 'z'));
}

TEST_F(Video, TitleIsCentred) {
  struct Case {
    const char* text;
    int col;
  } cases[] = {{"14 characters!", 33}, {"fifteen letters", 33}, {"", 40}, {"   VEK Help   ", 33}};
  for (const Case& c : cases) {
    term_clear();
    term_title(1, c.text);
    std::string expect = std::string(static_cast<std::size_t>(c.col - 1), ' ') + c.text;
    expect.erase(expect.find_last_not_of(' ') + 1);
    EXPECT_EQ(row(1), expect);
    if (*c.text) {
      EXPECT_EQ(at(c.col, 1).attr, 0x70);
    }
  }
}

TEST_F(Video, FieldEndsAtNulOrEscape) {
  put_field(1, 24, 80, 0x07, std::string(80, '#').c_str());
  put_field(5, 24, 10, 0x70,
            "abc\x1b"
            "def");
  EXPECT_EQ(row(24), "####abc       " + std::string(66, '#'));
  for (int col = 5; col <= 14; ++col) EXPECT_EQ(at(col, 24).attr, 0x70) << col;
  EXPECT_EQ(at(15, 24).attr, 0x07);
  put_field(20, 24, 4, 0x07, "");
  EXPECT_EQ(row(24).substr(19, 5), "    #");
}

TEST_F(Video, FullStatusRowLeavesTheCursorOnRow25) {
  put_field(1, 1, 3, 0x07, "top");
  put_field(1, 24, 80, 0x70, "status");
  pc::CursorState c = pc::cursor();
  EXPECT_EQ(c.row, 24);
  EXPECT_EQ(c.col, 0);
  EXPECT_EQ(row(1), "top");  // nothing scrolled
}

TEST_F(Video, ClearField) {
  put_field(1, 23, 80, 0x70, std::string(80, 'q').c_str());
  clear_field(23, 3, 5);
  EXPECT_EQ(row(23), "qq   " + std::string(75, 'q'));
  EXPECT_EQ(at(4, 23).attr, 0x07);
}

TEST_F(Video, CursorShapes) {
  cursor_typing();
  EXPECT_EQ(get_cursor_shape(), 12 * 16 + 13);
  cursor_idle();
  EXPECT_EQ(pc::cursor().start_line, 15);
  EXPECT_EQ(pc::cursor().end_line, 15);
  set_cursor_lines(0x20, 7);  // bit 5 hides the cursor
  std::int16_t hidden = get_cursor_shape();
  EXPECT_EQ(hidden, 0x207);
  cursor_idle();
  set_cursor_shape(hidden);
  EXPECT_EQ(pc::cursor().start_line, 0x20);
  EXPECT_EQ(pc::cursor().end_line, 7);
}

TEST_F(Video, SavedCursorPosition) {
  set_cursor(12, 23);
  save_cursor();
  set_cursor(1, 24);
  restore_cursor();
  EXPECT_EQ(pc::cursor().row, 22);
  EXPECT_EQ(pc::cursor().col, 11);
}

TEST_F(Video, InitAndRestoreTheCursorShape) {
  // A second machine: the shape found at boot is 6/7.
  pc::boot_virtual();
  Settings.normal = Settings.inverse = 0;
  video_init();
  EXPECT_EQ(pc::cursor().start_line, 15);
  EXPECT_EQ(Settings.normal, 0x07);
  EXPECT_EQ(Settings.bright, 0x07);
  EXPECT_EQ(Settings.inverse, 0x70);
  EXPECT_EQ(Settings.status, 0x70);
  EXPECT_EQ(Settings.message, 0x70);
  write("window");
  put_field(1, 24, 6, 0x70, "status");
  video_restore();
  EXPECT_EQ(pc::cursor().start_line, 6);
  EXPECT_EQ(pc::cursor().end_line, 7);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(24), "status");
}

TEST_F(Video, ScrollArea) {
  for (std::int16_t r = 1; r <= 4; ++r) put_field(1, r, 1, 0x07, std::to_string(r).c_str());
  scroll_area(-1, 0, 0, 3, 79, 0x17);  // down by one
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(at(1, 1).attr, 0x17);
  EXPECT_EQ(row(2), "1");
  EXPECT_EQ(row(4), "3");
  scroll_area(2, 0, 0, 3, 79, 0x07);  // up by two
  EXPECT_EQ(row(1), "2");
  EXPECT_EQ(row(3), "");
  scroll_area(0, 0, 0, 3, 79, 0x07);
  EXPECT_EQ(row(1), "");
}

TEST_F(Video, TicksGoOnRisingPastMidnight) {
  constexpr std::uint32_t day = 0x1800B0;
  pc::set_bios_ticks(day - 3);
  std::uint32_t before = read_ticks();
  EXPECT_EQ(before, day - 3);
  pc::stall(10 * 65536);  // ten timer interrupts
  std::uint32_t after = read_ticks();
  EXPECT_EQ(pc::bios_ticks(), 7u);
  EXPECT_EQ(after, day + 7);
  pc::stall(65536);
  EXPECT_EQ(read_ticks(), day + 8);
}

TEST_F(Video, ConsoleKeepsTheCellAttribute) {
  put_field(1, 23, 3, 0x4F, "");
  set_cursor(1, 23);
  console_puts("ab");
  EXPECT_EQ(row(23), "ab");
  EXPECT_EQ(at(1, 23).attr, 0x4F);
  EXPECT_EQ(pc::cursor().col, 2);
}

}  // namespace
