/*
 * Drives the keyboard loop, the key queue, the line prompt and the timed messages on a simulated
 * PC with its own clock. A test first lays out key strokes and probes at set times, then makes one
 * blocking call (keyboard_loop, read_line or show_message) during which they happen, and
 * afterwards compares what the probes noted. Everything must therefore be scheduled before the
 * call, and variables that probes capture by reference must outlive it. Typed text is followed to
 * the screen rows, to input_text and to the link's byte queue.
 */
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ax25/address.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/port_device.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/video.h"

namespace {

using program::alt;
using program::fkey;
using program::Program;

// The program set up as at start-up, the keyboard loop not yet entered.
class Keys : public ::testing::Test {
 protected:
  Program run{"", ""};
  void SetUp() override {
    program::start_modules();
    term_clear();
  }
  // Connected, with the send window full so that typed text stays in the
  // link's byte queue where the test can take it.
  static void connect() {
    Link.state = LINK_CONNECTED;
    // Seven is the most frames that AX.25's three-bit sequence numbers let stand unacknowledged.
    Link.queued = 7;
  }
  static std::string queued() {
    std::uint8_t bytes[4000];
    // The count returned gives the string its length, so carriage returns and empty lines come
    // through as they were queued.
    std::uint16_t n = out_queue_take(bytes, sizeof bytes);
    return std::string(reinterpret_cast<char*>(bytes), n);
  }
  // Runs the keyboard loop; at `end` the link goes down and ALT-X follows.
  void loop_until(double end) {
    // The link has to go down first: ALT-X during a connection does not end the loop.
    run.at(end - 0.02, [] { Link.state = LINK_DISCONNECTED; });
    run.key(end, alt('x'));
    // The limit lies well past the expected end and matters only when the loop fails to stop at
    // ALT-X.
    pc::set_time_limit(program::at_seconds(end + 5));
    keyboard_loop();
  }
  static std::string row(int r) { return Program::row(r); }
};

TEST_F(Keys, TypingIsIgnoredWithoutAConnection) {
  double t = run.type(0.1, "abc\r");
  // Filled beforehand so that a probe that never ran is not mistaken for an empty row.
  std::string row23 = "unset", row1 = "unset";
  run.at(t + 0.1, [&] {
    row23 = row(23);
    row1 = row(1);
  });
  loop_until(t + 0.2);
  EXPECT_EQ(row23, "");
  EXPECT_EQ(row1, "");
  EXPECT_EQ(input_len, 0);
  EXPECT_EQ(queued(), "");
}

TEST_F(Keys, EnterShowsTheLineAndQueuesItWithItsCarriageReturn) {
  connect();
  capture_open("CAP.TXT");
  double t = run.type(0.1, "hello\r");
  t = run.type(t, "\r");  // an empty line: a lone CR and an empty window line
  t = run.type(t, "x\r");
  std::string row23 = "unset";
  run.at(t, [&] { row23 = row(23); });
  loop_until(t + 0.1);
  // The link gets each line closed by a carriage return, while the capture file below has the same
  // three lines closed by line feeds.
  EXPECT_EQ(queued(), "hello\r\rx\r");
  EXPECT_EQ(row(1), "");  // ALT-X cleared the screen
  // Closed before it is read back, so that the file is complete.
  capture_close();
  EXPECT_EQ(run.read_file("CAP.TXT"), "hello\n\nx\n");
  EXPECT_EQ(row23, "");
}

TEST_F(Keys, WindowAndInputLineWhileTyping) {
  connect();
  double t = run.type(0.1, "hello\r");
  std::vector<std::string> rows;
  // At this moment the sent line has moved to the top of the window and the input line is empty
  // again.
  run.at(t, [&] { rows = {row(1), row(2), row(23)}; });
  t = run.type(t + 0.01, "ab");
  run.at(t, [&] { rows.push_back(row(23)); });
  loop_until(t + 0.1);
  // Stops the test here if a probe was missed, since the lines below index the vector.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "hello");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "ab");
}

TEST_F(Keys, Backspace) {
  connect();
  double t = run.type(0.1, "abc\b");
  std::string row23;
  run.at(t, [&] { row23 = row(23); });
  // "ab" loses its b and gains a d, giving "ad"; after Enter the next Backspace finds nothing to
  // delete, and "q" goes out whole.
  t = run.type(t, "\bd\r\bq\r");  // Backspace on an empty line does nothing
  loop_until(t + 0.1);
  EXPECT_EQ(row23, "ab");
  EXPECT_EQ(queued(), "ad\rq\r");
}

// Of 80 characters typed the last is dropped. The Backspace then removes the 79th and 78 are sent;
// had the 80th been kept anywhere, 79 would go out.
TEST_F(Keys, SeventyNineCharactersAtMost) {
  connect();
  std::string line;
  for (int i = 0; i < 80; ++i) line += static_cast<char>('a' + i % 26);
  double t = run.type(0.1, line, 0.03);
  std::string row23;
  run.at(t, [&] { row23 = row(23); });
  t = run.type(t, "\b\r");
  loop_until(t + 0.1);
  EXPECT_EQ(row23, line.substr(0, 79));
  EXPECT_EQ(queued(), line.substr(0, 78) + "\r");
}

TEST_F(Keys, EchoReturnsToTheInputLineAfterWindowOutput) {
  connect();
  double t = run.type(0.1, "ab");
  // Window output arrives in the middle of typing; the next key must still echo behind "ab" on the
  // input line and not where the window text ended.
  run.at(t, [] { term_text(0x07, "incoming text\n"); });
  t = run.type(t + 0.05, "c\b");
  std::string row23;
  pc::CursorState cursor{};
  run.at(t, [&] {
    row23 = row(23);
    cursor = pc::cursor();
  });
  t = run.type(t, "d");
  std::string after;
  run.at(t, [&] { after = row(23); });
  loop_until(t + 0.1);
  EXPECT_EQ(row23, "ab");
  EXPECT_EQ(after, "abd");
  // The cursor counts from 0 and row() from 1, so input row 23 is 22 here, and the third column,
  // next after "ab", is 2.
  EXPECT_EQ(cursor.row, 22);
  EXPECT_EQ(cursor.col, 2);  // column input_len + 1
}

TEST_F(Keys, CursorShapeFollowsTheLink) {
  std::vector<int> shapes;
  auto shape = [&] { shapes.push_back(pc::cursor().start_line * 16 + pc::cursor().end_line); };
  // A shape that differs from those expected later, so the first probe shows that the loop leaves
  // it alone until it looks at the link.
  set_cursor_lines(6, 7);
  run.at(0.05, shape);
  run.key(0.08, 0x2C7A);  // any key: the loop looks at the link
  run.at(0.1, shape);
  run.at(0.2, [] { Link.state = LINK_CONNECTED; });
  run.at(0.3, shape);
  run.at(0.4, [] { Link.state = LINK_RECOVERY; });
  run.at(0.5, shape);
  run.at(0.6, [] { Link.state = LINK_DISCONNECTING; });
  run.at(0.7, shape);
  loop_until(0.8);
  // Connected and timer recovery share one shape, 0xCD; disconnected and disconnecting share the
  // other, 0xFF. The last three changes are followed without a further key.
  EXPECT_EQ(shapes, (std::vector<int>{0x67, 0xFF, 0xCD, 0xCD, 0xFF}));
}

// The drop is scheduled here and not left to loop_until, so that the row can be probed between the
// loss of the link and ALT-X. The unfinished text must leave the screen and input_text and never
// reach the link.
TEST_F(Keys, PartlyTypedLineIsDroppedWhenTheConnectionGoes) {
  connect();
  double t = run.type(0.1, "abc");
  std::string before, after;
  run.at(t, [&] { before = row(23); });
  run.at(t + 0.1, [] { Link.state = LINK_DISCONNECTED; });
  run.at(t + 0.2, [&] { after = row(23); });
  run.key(t + 0.3, alt('x'));
  pc::set_time_limit(program::at_seconds(t + 5));
  keyboard_loop();
  EXPECT_EQ(before, "abc");
  EXPECT_EQ(after, "");
  EXPECT_EQ(input_len, 0);
  EXPECT_EQ(queued(), "");
}

struct WrapCase {
  // The length a line may reach before it is broken; 0 turns wrapping off.
  std::int16_t autowrap;
  std::string typed;
  std::string sent;   // queued for the link
  std::string shown;  // window row 1
  std::string input;  // input_text afterwards
};

class WordWrap : public Keys {
 protected:
  // In a process of its own: one run of the loop per process.
  bool check(const WrapCase& c) {
    // Set before the loop is entered, as are the link state and the keys.
    Settings.autowrap = c.autowrap;
    connect();
    double t = run.type(0.1, c.typed);
    std::string input, row1, row23;
    run.at(t, [&] {
      // Taken by input_len, which keeps a trailing blank such as the one in "world ".
      input = std::string(input_text, static_cast<std::size_t>(input_len));
      row1 = row(1);
      row23 = row(23);
    });
    loop_until(t + 0.1);
    std::string q = queued();
    // The row is compared without trailing blanks, so "world " is expected as "world". For a
    // string of blanks only, npos + 1 is 0 and the result is empty.
    std::string expected23 = c.input.substr(0, c.input.find_last_not_of(' ') + 1);
    bool ok = q == c.sent && row1 == c.shown && input == c.input && row23 == expected23;
    // The caller learns only the exit code of the child process, so the values seen are printed
    // here.
    if (!ok)
      std::fprintf(stderr, "sent '%s' shown '%s' input '%s' row23 '%s'\n", q.c_str(), row1.c_str(), input.c_str(),
                   row23.c_str());
    return ok;
  }
};

TEST_F(WordWrap, OnlyAtABlankAfterTheFirstCharacter) {
  // A break sends what stands before the last blank, drops that blank and keeps the rest as input.
  // "a b c d e f" has 11 characters: with autowrap 10 it splits into "a b c d e" and "f", with 11
  // it stays whole.
  const WrapCase cases[] = {
      {10, "hello world ", "hello\r", "hello", "world "},
      {10, "abcdefghijkl ", "", "", "abcdefghijkl "},  // no blank: no wrap
      {10, " abcdefghijk ", "", "", " abcdefghijk "},  // position 0 is never a wrap point
      {10, "a b c d e f ", "a b c d e\r", "a b c d e", "f "},
      {11, "a b c d e f ", "", "", "a b c d e f "},  // 11 typed: not longer than autowrap
      {0, "hello world and more words ", "", "", "hello world and more words "},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // The child turns the result into its exit code, and the module state it changed ends with it,
    // so the next case starts afresh.
    EXPECT_EXIT(std::exit(check(c) ? 0 : 1), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(Keys, WrapKeepsTheWordBeingTyped) {
  Settings.autowrap = 10;
  connect();
  double t = run.type(0.1, "one two three four\r");
  loop_until(t + 0.1);
  EXPECT_EQ(queued(), "one two\rthree four\r");
}

TEST_F(Keys, AltXEndsTheLoopWithTheEraseSequence) {
  // Text outside the window, on row 24, shows that the erase covers the whole screen and not just
  // the window.
  put_field(1, 24, 80, 0x70, "status");
  run.key(0.1, alt('x'));
  pc::set_time_limit(program::at_seconds(5));
  keyboard_loop();
  // One line feed for each of the 25 rows, all of them empty.
  EXPECT_EQ(pc::screen_text(), std::string(25, '\n'));
  // The loop must end at the key itself and not run on to the time limit.
  EXPECT_LT(program::seconds_now(), 0.2);
}

TEST_F(Keys, AltXDuringAConnectionRingsTwiceWhateverSoundSays) {
  Settings.sound = 0;
  connect();
  run.key(0.1, alt('x'));
  // No count can be -1, so a probe that did not run fails the test.
  int beeps = -1;
  run.at(0.2, [&] { beeps = pc::beep_count(); });
  loop_until(0.3);
  EXPECT_EQ(beeps, 2);
}

TEST_F(Keys, FunctionKeyMacroOpensTheConnectPromptAndConnects) {
  Settings.mycall = {};
  ASSERT_EQ(parse_call("N0CALL", Settings.mycall), 0);
  // A macro is a list of key codes ending in 0. ALT-C opens the prompt, and the characters after
  // it answer that prompt, the carriage return closing it.
  std::vector<std::uint16_t> macro{alt('c')};
  // The cast keeps a character in the low byte, without sign extension into the scan code.
  for (char ch : std::string("DB0ABC via DB0XYZ-2")) macro.push_back(static_cast<std::uint8_t>(ch));
  macro.push_back('\r');
  macro.push_back(0);
  // std::copy checks no bounds: define[0] must have room for all 22 codes, made up of ALT-C, 19
  // characters, the carriage return and the 0.
  std::copy(macro.begin(), macro.end(), Settings.define[0].begin());
  run.key(0.1, fkey(1));
  std::uint16_t state = 99;
  run.at(0.5, [&] { state = Link.state; });
  // Brought down after the probe at 0.5, or ALT-X would not end the loop.
  run.at(0.6, [] { Link.state = LINK_DISCONNECTED; });
  run.key(0.7, alt('x'));
  pc::set_time_limit(program::at_seconds(5));
  keyboard_loop();
  EXPECT_EQ(state, LINK_CONNECTING);
  EXPECT_STREQ(format_call(Link.path.dest), "DB0ABC");
  // The count is checked before the first digipeater is read.
  ASSERT_EQ(Link.path.ndigis, 1);
  EXPECT_STREQ(format_call(Link.path.digis[0]), "DB0XYZ-2");
  EXPECT_STREQ(format_call(Link.path.source), "N0CALL");
}

TEST_F(Keys, MacrosForF9AndF10AreNeverPlayed) {
  connect();
  // The entries count from 0: define[8] belongs to F9, define[9] to F10 and define[7] to F8.
  Settings.define[8] = {'n', 'i', 'n', 'e', '\r', 0};
  Settings.define[9] = {'t', 'e', 'n', '\r', 0};
  Settings.define[7] = {'e', 'i', 'g', 'h', 't', '\r', 0};
  // F8 comes last, so its text in the queue proves that the loop had already dealt with F9 and
  // F10.
  run.keys(0.1, {fkey(9), fkey(10), fkey(8)});
  loop_until(0.5);
  EXPECT_EQ(queued(), "eight\r");
  EXPECT_EQ(show_bad_frames, 1);  // F9 toggled it
}

TEST_F(Keys, F9TogglesShowBadFrames) {
  run.keys(0.1, {fkey(9)});
  std::int16_t first = -1;
  run.at(0.2, [&] { first = show_bad_frames; });
  run.keys(0.3, {fkey(9)});
  loop_until(0.5);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(show_bad_frames, 0);
}

TEST_F(Keys, QueueComesBeforeTheKeyboardAndWrapsAround) {
  pc::set_time_limit(program::at_seconds(5));
  // This key is in the BIOS buffer before anything is queued, yet it must come out after all the
  // queued codes.
  ASSERT_TRUE(pc::key_buffer_push(0x1E61));
  // Filling and emptying 398 places moves the ring close to its end; the next four codes then fall
  // into slots 398, 399, 0 and 1.
  std::vector<std::uint16_t> codes(398, 0x2C7A);
  codes.push_back(0);
  key_push(codes.data());
  for (int i = 0; i < 398; ++i) ASSERT_EQ(key_get(), 0x2C7A);
  const std::uint16_t more[] = {1, 2, 3, 4, 0};  // crosses the 400th slot
  key_push(more);
  for (int want : {1, 2, 3, 4}) EXPECT_EQ(key_get(), want);
  EXPECT_EQ(key_get(), 0x1E61);
  // 0 means that both the queue and the keyboard are empty.
  EXPECT_EQ(key_get(), 0);
  key_push(more);
  // The codes just pushed are discarded unread.
  key_reset();
  EXPECT_EQ(key_get(), 0);
}

// All keys come from the queue, so no time has to pass. Enter gives 1 and ESC 0, and the buffer
// holds the typed text either way. In the third case 'e' is refused at four characters, Backspace
// removes 'd' and 'f' takes its place.
TEST_F(Keys, ReadLine) {
  struct Case {
    std::vector<std::uint16_t> keys;
    int result;
    std::string buffer;
  } cases[] = {
      {{'a', 'b', '\r'}, 1, "ab"},
      {{'a', 'b', program::KEY_ESC}, 0, "ab"},
      {{'a', 'b', 'c', 'd', 'e', '\b', 'f', '\r'}, 1, "abcf"},  // the fifth is ignored at 4
      {{'\b', alt('b'), fkey(1), 'x', program::KEY_ENTER}, 1, "x"},
      {{program::KEY_ENTER}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> codes = c.keys;
    codes.push_back(0);
    // Keeps codes that one case left unread out of the next.
    key_reset();
    key_push(codes.data());
    // Room for the maximum of 4 characters and the terminator; the filling below makes a missing
    // terminator show up.
    char buffer[5];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(read_line("Name? --> ", buffer, 4), c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(prompt_active, 0);
  }
}

TEST_F(Keys, ReadLineScreenAndState) {
  set_cursor_lines(15, 15);
  // Longer than the prompt with its answer, so any part not cleared would show in the row.
  put_field(1, 23, 80, 0x07, "old text on the input line");
  std::string row23;
  std::int16_t active = 0;
  std::uint8_t start_line = 0;
  double t = run.type(0.1, "abc\b");
  run.at(t, [&] {
    row23 = row(23);
    active = prompt_active;
    start_line = pc::cursor().start_line;
  });
  run.key(t + 0.1, program::KEY_ENTER);
  pc::set_time_limit(program::at_seconds(5));
  char buffer[41];
  EXPECT_EQ(read_line("File? --> ", buffer, 40), 1);
  EXPECT_EQ(row23, "File? --> ab");
  EXPECT_EQ(active, 1);
  EXPECT_EQ(start_line, 12);
  EXPECT_EQ(pc::cursor().start_line, 15);  // shape put back
  // The prompt leaves the line blank; the old text does not return.
  EXPECT_EQ(row(23), "");
  EXPECT_STREQ(buffer, "ab");
}

TEST_F(Keys, ShowMessageStandsUntilMoreThan36TicksHavePassed) {
  Settings.message = 0x4E;
  pc::set_time_limit(program::at_seconds(5));
  std::uint32_t start = read_ticks();
  std::string during;
  std::uint8_t attr = 0;
  run.at(1.0, [&] {
    during = row(23);
    attr = pc::cell(22, 0).attr;
  });
  show_message("  hello");
  std::uint32_t elapsed = read_ticks() - start;
  // A tick is about 0.055 s, so 37 ticks are about 2.03 s and the probe at 1.0 falls in the middle
  // of the message.
  EXPECT_EQ(elapsed, 37u);
  EXPECT_EQ(during, "  hello");
  EXPECT_EQ(attr, 0x4E);
  EXPECT_EQ(row(23), "");
}

TEST_F(Keys, ShowMessageEndsAtAKeyAndSwallowsIt) {
  const std::uint16_t queued_codes[] = {'q', 0};
  key_push(queued_codes);  // codes in the queue do not end the wait
  run.key(0.5, 0x1E61);
  pc::set_time_limit(program::at_seconds(5));
  show_message("msg");
  EXPECT_NEAR(program::seconds_now(), 0.5, 0.01);
  // The key was taken out of the keyboard buffer, while the 'q' queued earlier is still there to
  // be read.
  EXPECT_EQ(pc::key_buffer_count(), 0);
  EXPECT_EQ(key_get(), 'q');
}

// The key that ends one of the program's own messages: a command key is
// then carried out, a typed character only ends the message.
TEST_F(Keys, KeyThatEndsAMessageIsACommandOrNothing) {
  struct Case {
    std::uint16_t key;
    std::uint16_t left;  // what the loop gets next
  };
  const Case cases[] = {{program::KEY_ENTER, 0}, {program::key_code(' '), 0}, {program::key_code('a'), 0},
                        {program::KEY_ESC, 0},   {alt('j'), alt('j')},        {fkey(2), fkey(2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    program::start_modules();
    // The clock runs on from case to case, so the limit, the key and the measured wait are all
    // relative to the present time.
    pc::set_time_limit(program::at_seconds(program::seconds_now() + 5));
    run.key(program::seconds_now() + 0.5, c.key);
    const double start = program::seconds_now();
    show_message("    Upload complete.");
    EXPECT_NEAR(program::seconds_now() - start, 0.5, 0.01);
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(key_get(), c.left);
    // A command key is handed on once and not twice.
    EXPECT_EQ(key_get(), 0);
  }
}

// A word nobody asked for (a device's) does not hold the keyboard up: a key
// typed while it stands ends it and is taken as typed.
TEST_F(Keys, KeyDuringADeviceMessageIsTyped) {
  Settings.message = 0x4E;
  connect();
  const double t = run.type(0.1, "abc");
  run.at(t + 0.1, [] { pc::device_message("modem: TNC lost, retrying"); });
  run.key(t + 0.6, program::key_code('x'));
  std::string during, after;
  run.at(t + 0.5, [&] { during = row(23); });
  // Left alone, the message would stand for about two seconds; the typed line being back after
  // 0.65 shows that the key ended it.
  run.at(t + 0.65, [&] { after = row(23); });
  loop_until(t + 3.0);
  EXPECT_EQ(during, "modem: TNC lost, retrying");
  EXPECT_EQ(after, "abcx");
}

// A device that keeps failing while the user types: every key arrives.
TEST_F(Keys, TypingThroughRepeatedDeviceMessagesLosesNothing) {
  connect();
  // Twelve messages a quarter second apart, from 0.05 to 2.8, so that they keep cutting into the
  // typing.
  for (int i = 0; i < 12; ++i) run.at(0.05 + 0.25 * i, [] { pc::device_message("TNC lost, retrying"); });
  const double t = run.type(0.1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r", 0.1);
  loop_until(t + 3.0);
  EXPECT_EQ(queued(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r");
}

// Device messages wait for the keyboard loop, show one at a time on the
// input line for the time of a message, and the typed line comes back.
TEST_F(Keys, DeviceMessagesTakeTheInputLineInTurn) {
  Settings.message = 0x4E;
  connect();
  const double t = run.type(0.1, "abc");
  run.at(t + 0.1, [] {
    pc::device_message("modem: first");
    pc::device_message("modem: second");
  });
  struct Seen {
    double at;
    const char* row23;
    std::uint8_t attr;
  };
  // Each message stands 37 ticks, about 2.03 s: the first until about t + 2.1, the second until
  // about t + 4.2. The probes at 1, 3 and 5 seconds fall well inside each stretch.
  const Seen rows[] = {{t + 0.05, "abc", 0x07},
                       {t + 1.0, "modem: first", 0x4E},
                       {t + 3.0, "modem: second", 0x4E},
                       {t + 5.0, "abc", 0x07}};
  std::vector<std::string> got(std::size(rows));
  std::vector<std::uint8_t> attrs(std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The index is captured by value because the loop is over when the probe runs; the vectors
    // already have their full size.
    run.at(rows[i].at, [&, i] {
      got[i] = row(23);
      attrs[i] = pc::cell(22, 0).attr;
    });
  }
  loop_until(t + 5.5);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].row23);
    EXPECT_EQ(got[i], rows[i].row23);
    EXPECT_EQ(attrs[i], rows[i].attr);
  }
  std::string left;
  // Both messages were taken by the loop, so none is left waiting.
  EXPECT_FALSE(pc::device_message_take(left));
}

}  // namespace
