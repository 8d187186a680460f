#include "ui/scrollback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "pc/machine.h"
#include "tests/support/program.h"
#include "ui/keyboard.h"
#include "ui/popup.h"
#include "ui/status.h"
#include "ui/video.h"

namespace {

using program::alt;
using program::Program;

constexpr std::uint16_t UP = 0x4800, DOWN = 0x5000, PGUP = 0x4900, PGDN = 0x5100, HOME = 0x4700, END = 0x4F00;
const std::string kMark = "\u2191";  // code page 437's 0x18 as the terminal shows it

using Rows = std::vector<std::string>;

// The window as a person reads it, rows 1 to 22.
Rows window() {
  Rows rows;
  for (int r = 1; r <= 22; ++r) rows.push_back(Program::row(r));
  return rows;
}

bool marked() { return Program::row(24).find(kMark) != std::string::npos; }

// What the window writes, line by line, as the reference the view is read
// against: every line in order, the history first and the live window last.
struct Written {
  std::vector<std::string> lines;
  void add(const std::string& text) {
    term_text(static_cast<std::uint8_t>(Settings.normal), (text + "\n").c_str());
    lines.push_back(text);
  }
  void add_lines(const std::string& stem, int from, int to) {
    for (int n = from; n <= to; ++n) add(stem + std::to_string(n));
  }
  // The view `back` lines back from live: the window's rows are the last
  // 22 entries of the lines followed by the empty row the cursor is on.
  Rows view(int back) const {
    std::vector<std::string> all = lines;
    all.push_back("");
    const int first = static_cast<int>(all.size()) - 22 - back;
    Rows rows;
    for (int r = 0; r < 22; ++r)
      rows.push_back(first + r >= 0 ? all[static_cast<std::size_t>(first) + static_cast<std::size_t>(r)] : "");
    return rows;
  }
};

class Scrollback : public ::testing::Test {
 protected:
  Program run{"", ""};
  Written written;
  void SetUp() override {
    program::start_modules();
    term_clear();
    status_line();
  }
  // Runs the keyboard loop until ALT-X at `end`.
  void loop_until(double end) {
    run.at(end - 0.02, [] { Link.state = LINK_DISCONNECTED; });
    run.key(end, alt('x'));
    pc::set_time_limit(program::at_seconds(end + 5));
    keyboard_loop();
  }
  // The window, whether the mark shows, and the offset, a moment after t.
  struct Seen {
    Rows rows;
    bool mark;
    int offset;
  };
  Seen* look(double t) {
    seen_.push_back(std::make_unique<Seen>());
    Seen* s = seen_.back().get();
    run.at(t, [s] { *s = {window(), marked(), scrollback_offset()}; });
    return s;
  }

 private:
  std::vector<std::unique_ptr<Seen>> seen_;
};

TEST_F(Scrollback, PagesAndLinesUpAndDownOverTheHistory) {
  written.add_lines("line ", 1, 60);  // 39 lines leave the window
  ASSERT_EQ(scrollback_count(), 39);
  const struct {
    std::uint16_t key;
    int back;  // lines the view then stands back
  } steps[] = {{PGUP, 22}, {PGUP, 39}, {PGUP, 39}, {PGDN, 17}, {UP, 18}, {DOWN, 17}, {DOWN, 16},
               {HOME, 39}, {PGDN, 17}, {END, 0},   {DOWN, 0},  {UP, 1},  {PGDN, 0}};
  std::vector<Seen*> seen;
  double t = 0.2;
  for (const auto& step : steps) {
    run.key(t, step.key);
    seen.push_back(look(t + 0.1));
    t += 0.2;
  }
  loop_until(t);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(seen[i]->offset, steps[i].back);
    EXPECT_EQ(seen[i]->rows, written.view(steps[i].back));
    EXPECT_EQ(seen[i]->mark, steps[i].back > 0);
  }
}

TEST_F(Scrollback, APopUpLeavesTheConversationInTheHistoryButNotItsOwnText) {
  written.add_lines("before help ", 1, 5);
  run.key(0.1, alt('h'));
  Seen* help = look(0.3);
  run.at(0.4, [this] { written.add("heard during help"); });  // received while the screen stands
  run.key(0.6, ' ');
  run.at(0.7, [this] { written.add("after help"); });
  run.key(0.8, PGUP);
  Seen* back = look(0.9);
  run.key(1.0, END);
  Seen* live = look(1.1);
  loop_until(1.3);

  EXPECT_EQ(help->rows[0].find("VEK Help") != std::string::npos, true);
  // The received line stands where it was written, after the pop-up's
  // text on its row, which is not kept.
  const Rows expected = {"before help 1", "before help 2",     "before help 3", "before help 4",
                         "before help 5", "heard during help", "after help"};
  EXPECT_EQ(back->offset, 6);
  for (std::size_t r = 0; r < 22; ++r) {
    std::string row = back->rows[r];
    row.erase(0, r == 5 ? row.find_first_not_of(' ') : 0);
    EXPECT_EQ(row, r < expected.size() ? expected[r] : "") << "row " << r + 1;
  }
  EXPECT_TRUE(back->mark);
  EXPECT_EQ(live->rows[0], "after help");
  EXPECT_FALSE(live->mark);
}

TEST_F(Scrollback, TextArrivingWhileScrolledBackIsKeptAndTheViewStandsStill) {
  written.add_lines("line ", 1, 60);
  run.key(0.2, PGUP);
  Seen* before = look(0.3);
  run.at(0.4, [this] { written.add_lines("new ", 1, 5); });
  Seen* after = look(0.5);
  run.key(0.6, END);
  Seen* live = look(0.7);
  run.key(0.8, PGUP);
  Seen* again = look(0.9);
  loop_until(1.1);

  EXPECT_EQ(before->rows, written.view(27));  // 22 back from the live window before the 5 new lines
  EXPECT_EQ(after->rows, before->rows);
  EXPECT_EQ(after->offset, 27);
  EXPECT_TRUE(after->mark);
  EXPECT_EQ(live->rows, written.view(0));
  EXPECT_EQ(live->rows[20], "new 5");
  EXPECT_EQ(again->rows, written.view(22));
}

TEST_F(Scrollback, ATypedCharacterOrEnterReturnsToTheLiveWindowFirst) {
  written.add_lines("line ", 1, 60);
  Link.state = LINK_CONNECTED;
  Link.queued = 7;  // a full send window: typed lines wait in the byte queue
  run.key(0.2, PGUP);
  Seen* back = look(0.3);
  run.key(0.4, 'a');
  Seen* typed = look(0.5);
  run.key(0.6, PGUP);
  run.key(0.8, program::KEY_ENTER);
  Seen* entered = look(0.9);
  std::string input_after_a;
  run.at(0.5, [&input_after_a] { input_after_a = Program::row(23); });
  loop_until(1.1);

  EXPECT_EQ(back->offset, 22);
  EXPECT_EQ(typed->offset, 0);
  EXPECT_FALSE(typed->mark);
  EXPECT_EQ(typed->rows, written.view(0));
  EXPECT_EQ(input_after_a, "a");
  EXPECT_EQ(entered->offset, 0);
  EXPECT_EQ(entered->rows[20], "a");  // the line sent, shown in the live window
}

TEST_F(Scrollback, TheHistoryKeepsTheNewestLinesUpToItsBound) {
  const int total = SCROLLBACK_LINES + 100;
  written.add_lines("line ", 1, total);
  const int left = total + 1 - 22;  // lines that left the window
  EXPECT_EQ(scrollback_count(), SCROLLBACK_LINES);
  run.key(0.2, HOME);
  Seen* oldest = look(0.3);
  run.key(0.4, PGUP);
  Seen* still = look(0.5);
  // A line arrives while the view stands at the oldest: that one goes, and
  // the view shows the oldest left.
  run.at(0.6, [this] { written.add("one more"); });
  Seen* after = look(0.7);
  const Rows at_oldest = written.view(SCROLLBACK_LINES);
  loop_until(0.9);

  EXPECT_EQ(oldest->offset, SCROLLBACK_LINES);
  EXPECT_EQ(oldest->rows[0], "line " + std::to_string(left - SCROLLBACK_LINES + 1));
  EXPECT_EQ(oldest->rows, at_oldest);
  EXPECT_EQ(still->rows, oldest->rows);
  EXPECT_EQ(after->offset, SCROLLBACK_LINES);
  EXPECT_EQ(after->rows[0], "line " + std::to_string(left - SCROLLBACK_LINES + 2));
  EXPECT_EQ(after->rows, written.view(SCROLLBACK_LINES));
}

TEST_F(Scrollback, ALineAsWideAsTheWindowIsKeptToItsLastColumn) {
  std::string wide;
  for (int c = 0; c < 80; ++c) wide += static_cast<char>('0' + c % 10);
  wide.back() = 'Z';
  term_text(static_cast<std::uint8_t>(Settings.normal), wide.c_str());
  written.add_lines("line ", 1, 22);  // it leaves the window
  run.key(0.2, PGUP);
  Seen* back = look(0.3);
  loop_until(0.5);
  std::string kept;
  for (const std::string& row : back->rows)
    if (row.rfind("0123456789", 0) == 0) kept = row;
  EXPECT_EQ(kept, wide);
}

TEST_F(Scrollback, LinesKeepTheirAttributes) {
  term_text(0x70, "inverse line\n");
  term_text(0x07, "plain line\n");
  written.add_lines("line ", 1, 21);  // the two leave the window
  run.key(0.2, PGUP);
  pc::Cell inverse{}, plain{};
  run.at(0.3, [&] {
    for (int r = 0; r < 22; ++r) {
      if (Program::row(r + 1) == "inverse line") inverse = pc::cell(r, 0);
      if (Program::row(r + 1) == "plain line") plain = pc::cell(r, 0);
    }
  });
  loop_until(0.5);
  EXPECT_EQ(inverse.attr, 0x70);
  EXPECT_EQ(inverse.ch, 'i');
  EXPECT_EQ(plain.attr, 0x07);
}

TEST_F(Scrollback, AltWWritesTheHistoryAndTheWindowAsText) {
  const struct {
    const char* existing;  // the file before, or null
    bool scrolled;         // ALT-W pressed while the view stands back
    const char* answers;
    bool written;
    const char* message;
  } cases[] = {
      {nullptr, false, "back.txt\r", true, "    Scrollback saved to BACK.TXT"},
      {nullptr, true, "back.txt\r", true, "    Scrollback saved to BACK.TXT"},
      {"keep me\n", false, "back.txt\rn\r", false, nullptr},
      {"keep me\n", false, "back.txt\ry\r", true, "    Scrollback saved to BACK.TXT"},
      {nullptr, false, "back.txt\x1b", false, nullptr},
      {nullptr, false, "nodir/back.txt\r", false, "  Can't open 'NODIR/BACK.TXT'"},
  };
  std::string expected;
  for (int n = 1; n <= 30; ++n) expected += "line " + std::to_string(n) + "\n";
  expected += "       tab\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    for (const char* old : {"/BACK.TXT", "/Back.Txt"}) std::remove((run.dir() + old).c_str());
    if (c.existing) run.write_file("Back.Txt", c.existing);
    term_clear();  // ALT-X of the last round erased the screen
    scrollback_reset();
    written.add_lines("line ", 1, 30);
    written.add("\ttab");
    double t = program::seconds_now() + 0.1;
    if (c.scrolled) t = run.key(t, PGUP) + 0.1;
    t = run.key(t, alt('w'));
    t = run.type(t + 0.1, c.answers);
    Rows row23;
    for (double at = t - 0.2; at < t + 1.0; at += 0.1) run.at(at, [&row23] { row23.push_back(Program::row(23)); });
    run.key(t + 2.5, 'x');  // ends the message
    loop_until(t + 3.0);
    const std::string name = c.existing ? "Back.Txt" : "BACK.TXT";
    EXPECT_EQ(run.read_file(name), c.written ? expected : (c.existing ? c.existing : ""));
    bool prompt = false, message = false;
    for (const std::string& r : row23) {
      prompt = prompt || r.rfind("Scrollback file? --> ", 0) == 0;
      message = message || (c.message && r == c.message);
    }
    EXPECT_TRUE(prompt);
    EXPECT_EQ(message, c.message != nullptr);
    EXPECT_EQ(scrollback_offset(), 0);
  }
}

}  // namespace
