// The headless console: keys as bytes on standard input, the screen written
// to a file on request and at the end, signals that end the run cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/clock.h"
#include "pc/console/host_console.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    ASSERT_EQ(dup2(fds_[0], STDIN_FILENO), STDIN_FILENO);
    close(fds_[0]);
    dump_ = ::testing::TempDir() + "vek_headless_dump_" + std::to_string(getpid());
    setenv("VEK_SCREEN", "headless", 1);
    setenv("VEK_SCREEN_DUMP", dump_.c_str(), 1);
    pc::boot_host();
    ASSERT_TRUE(pc::start_host_console());
  }
  void TearDown() override {
    pc::stop_host_console();
    if (fds_[1] >= 0) close(fds_[1]);
    std::remove(dump_.c_str());
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  std::vector<std::uint16_t> read_keys(int n) {
    std::vector<std::uint16_t> codes;
    for (int i = 0; i < n; ++i) codes.push_back(pc::int16_read_key());
    return codes;
  }
  std::string dump_text() const {
    std::ifstream in(dump_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  int fds_[2] = {-1, -1};
  std::string dump_;
};

TEST_F(Headless, KeysFromStandardInputAreDecodedAsFromATerminal) {
  type(
      "a\x1BOP\x1B[A\x1B"
      "c\r\x7F\x03");
  EXPECT_EQ(read_keys(7), (std::vector<std::uint16_t>{0x1E61, 0x3B00, 0x4800, 0x2E00, 0x1C0D, 0x0E08, 0x2E03}));
}

// A typed character that no PC key gives beeps instead of vanishing.
TEST_F(Headless, CharacterWithoutAGlyphBeeps) {
  const int before = pc::beep_count();
  type(
      "a\xE2\x82\xAC\xE2\x80\x93"
      "b");
  EXPECT_EQ(read_keys(2), (std::vector<std::uint16_t>{0x1E61, 0x3062}));
  EXPECT_EQ(pc::beep_count() - before, 2);
}

TEST_F(Headless, EscapeAloneIsTheEscKeyOnceNothingFollows) {
  // Typed while the program waits for keys, as a user would.
  std::thread typist([this] {
    type("\x1B");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    type("x");
  });
  const std::vector<std::uint16_t> codes = read_keys(2);
  typist.join();
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x011B, 0x2D78}));
}

TEST_F(Headless, PastedTextLongerThanTheKeyBufferArrivesWhole) {
  const std::string text = "the quick brown fox jumps over the lazy dog 0123456789";
  type(text);
  std::string got;
  for (std::uint16_t code : read_keys(static_cast<int>(text.size()))) got += static_cast<char>(code & 0xFF);
  EXPECT_EQ(got, text);
}

// A key test that slept says "none" even when a key came meanwhile, and so
// does the one after it (the keyboard loop tests twice before its service
// pass); the third has it. Otherwise keys a tick apart would leave the
// program no turn between its key tests.
TEST_F(Headless, KeyThatComesDuringTheSleepIsForTheNextTest) {
  for (int round = 0; round < 3; ++round) {
    const std::uint32_t t0 = pc::bios_ticks();
    while (pc::bios_ticks() == t0) ASSERT_FALSE(pc::dos_key_waiting());
    std::thread typist([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      type("k");
    });
    const auto start = std::chrono::steady_clock::now();
    const bool first = pc::dos_key_waiting();
    const auto slept = std::chrono::steady_clock::now() - start;
    typist.join();
    EXPECT_GE(slept, std::chrono::milliseconds(5)) << "the test did not wait for the key";
    EXPECT_FALSE(first) << "round " << round;
    EXPECT_FALSE(pc::dos_key_waiting()) << "round " << round;
    EXPECT_TRUE(pc::dos_key_waiting()) << "round " << round;
    EXPECT_EQ(pc::int16_read_key(), 0x256B);
  }
}

TEST_F(Headless, EndedInputGivesTheLastKeyThenWaitsWithoutSpinning) {
  type("\x1B");
  end_input();
  EXPECT_EQ(read_keys(1), std::vector<std::uint16_t>{0x011B});
  ASSERT_TRUE(pc::host_console()->input_ended());
  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  const auto wall0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) pc::clock().idle();
  const auto wall = std::chrono::steady_clock::now() - wall0;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  const double cpu_ms =
      static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  EXPECT_GE(wall, std::chrono::milliseconds(200));  // each idle step slept
  EXPECT_LT(cpu_ms, 50.0);
  EXPECT_EQ(pc::key_buffer_count(), 0);
}

TEST_F(Headless, UserSignalWritesTheScreenAsTextLines) {
  for (char c : std::string("Hello\r\n\xC4\xB3")) pc::int10_teletype(static_cast<std::uint8_t>(c), 0x07);
  raise(SIGUSR1);
  pc::host_console()->poll_keys(0, {});
  std::string expected = "Hello\n\xE2\x94\x80\xE2\x94\x82\n";  // the two line-drawing glyphs
  for (int i = 2; i < 25; ++i) expected += "\n";
  EXPECT_EQ(dump_text(), expected);
}

TEST_F(Headless, TerminateSignalEndsTheRunAndTheDumpIsWrittenAtTheEnd) {
  for (char c : std::string("bye")) pc::int10_teletype(static_cast<std::uint8_t>(c), 0x07);
  raise(SIGTERM);
  try {
    pc::int16_read_key();
    FAIL() << "the run went on";
  } catch (const pc::Exit& e) {
    EXPECT_EQ(e.status, 128 + SIGTERM);
  }
  pc::stop_host_console();
  EXPECT_EQ(dump_text().substr(0, 4), "bye\n");
}

// A program that ends by erasing the screen: the dump at the end is the
// picture the erase wiped, unless something was drawn after it.
TEST_F(Headless, DumpAtTheEndIsTheScreenBeforeTheClosingErase) {
  struct Case {
    const char* before;
    const char* after;
    const char* dumped;
  };
  const Case cases[] = {{"last state", "", "last state\n"}, {"old", "new", "new\n"}, {"", "", "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TearDown();
    SetUp();
    for (const char* p = c.before; *p != '\0'; ++p) pc::dos_console_out(static_cast<std::uint8_t>(*p));
    for (char ch : std::string("\x1B[2J")) pc::dos_console_out(static_cast<std::uint8_t>(ch));
    for (const char* p = c.after; *p != '\0'; ++p) pc::dos_console_out(static_cast<std::uint8_t>(*p));
    pc::stop_host_console();
    std::string expected = c.dumped;
    for (int i = 1; i < 25; ++i) expected += "\n";
    EXPECT_EQ(dump_text(), expected);
  }
}

TEST(HostConsoleChoice, UnknownScreenAndMissingTerminalAreRefusedWithAMessage) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);  // not a terminal
  pc::boot_host();
  setenv("VEK_SCREEN", "fancy", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(pc::start_host_console());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("VEK_SCREEN=fancy is not known"), std::string::npos);
  setenv("VEK_SCREEN", "terminal", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(pc::start_host_console());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a terminal"), std::string::npos);
  EXPECT_EQ(pc::host_console(), nullptr);
}

}  // namespace
