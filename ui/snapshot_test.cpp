#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "pc/machine.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/popup.h"
#include "ui/video.h"

namespace {

using program::Program;

class Snapshot : public ::testing::Test {
 protected:
  Program run{"", ""};
  void SetUp() override {
    settings_defaults();
    video_init();
    capture_init();
    pc::set_time_limit(program::at_seconds(30));
    term_text(0x07, "first line\n\tindented\n");
    put_field(1, 23, 80, 0x07, "half typed");
    put_field(1, 24, 80, 0x70, "N0CALL   status");
  }
  // The keys answer the prompts; returns what row 23 showed meanwhile.
  std::vector<std::string> snapshot(const std::string& answers) {
    double start = program::seconds_now();
    double t = run.type(start + 0.2, answers);
    std::vector<std::string> row23;
    for (double at = start + 0.1; at < t + 1.0; at += 0.1) run.at(at, [&row23] { row23.push_back(Program::row(23)); });
    screen_snapshot();
    return row23;
  }
  static std::string expected_file(const std::string& row23 = "half typed") {
    std::string text = "first line\n       indented\n";
    for (int r = 3; r <= 22; ++r) text += "\n";
    return text + row23 + "\nN0CALL   status\n";
  }
  static bool saw(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& r : rows)
      if (r == text) return true;
    return false;
  }
};

TEST_F(Snapshot, WritesRowsOneTo24AsTheyStoodBeforeThePrompt) {
  auto shown = snapshot("snap.txt\r");
  EXPECT_EQ(run.read_file("SNAP.TXT"), expected_file());
  EXPECT_TRUE(saw(shown, "Snapshot file? --> snap.txt"));
  EXPECT_TRUE(saw(shown, "    Screen saved to SNAP.TXT"));
  EXPECT_EQ(Program::row(1), "first line");  // the screen itself is left as it was
}

TEST_F(Snapshot, EscapeOrAnEmptyNameWritesNothing) {
  for (const char* answer : {"x.txt\x1b", "\r"}) {
    snapshot(answer);
    EXPECT_FALSE(run.file_exists("X.TXT"));
    EXPECT_EQ(Program::row(23), "");
  }
}

TEST_F(Snapshot, AnExistingFileIsReplacedOnlyOnYes) {
  struct Case {
    const char* answer;
    bool replaced;
  } cases[] = {{"n\r", false}, {"\r", false}, {"\x1b", false}, {"yes\r", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    run.write_file("Old.Txt", "keep me\n");
    put_field(1, 23, 80, 0x07, "half typed");
    auto shown = snapshot(std::string("old.txt\r") + c.answer);
    EXPECT_TRUE(saw(shown, "File already exists.  Overwrite? [Y/N]"));
    EXPECT_EQ(run.read_file("Old.Txt"), c.replaced ? expected_file() : "keep me\n");
  }
}

TEST_F(Snapshot, ACreateFailureIsShown) {
  auto shown = snapshot("nodir/x.txt\r");
  EXPECT_TRUE(saw(shown, "  Can't open 'NODIR/X.TXT'"));
}

}  // namespace
