// SIGINT, SIGTERM and SIGHUP end vektest as ESC does: the transmitter is
// unkeyed and the screen cleared, whatever mode the program was in. Run on
// the host clock with the headless console, as the program a user starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;

// Standard input from a pipe for as long as the object lives.
class StdinPipe {
 public:
  StdinPipe() {
    saved_ = dup(STDIN_FILENO);
    if (pipe(fds_) != 0) std::abort();
    dup2(fds_[0], STDIN_FILENO);
    close(fds_[0]);
  }
  ~StdinPipe() {
    close(fds_[1]);
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  void write_keys(const std::string& bytes) const {
    if (write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(VektestSignals, EndTheProgramUnkeyedAsEscDoes) {
  struct Case {
    int signo;
    const char* keys;  // as a terminal sends them
    const char* what;
  };
  const Case cases[] = {
      {SIGTERM, " ", "keyed, main loop"},
      {SIGINT, " ", "keyed, main loop"},
      {SIGHUP, " ", "keyed, main loop"},
      {SIGTERM, " \x1bOR", "keyed, 600 Hz mode"},
      {SIGHUP, " \x1bOP", "keyed, alignment mode"},
  };
  setenv("VEK_SCREEN", "headless", 1);
  unsetenv("VEK_SCREEN_DUMP");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signo << ", " << c.what);
    StdinPipe in;
    pc::boot_host();
    modem_lines_reset();
    radio::TestAir air;
    pc::attach_port_device(&air);
    ASSERT_TRUE(pc::start_host_console());
    in.write_keys(c.keys);
    const pc::Clocks start = pc::now();
    bool keyed = false;
    std::string mode_row;
    const int signo = c.signo;
    pc::at_time(start + 300 * kMs, [&] {
      keyed = air.ptt();
      mode_row = pc::row_text(12);
      std::raise(signo);
    });
    int status = -1;
    try {
      vektest_main();
    } catch (const pc::Exit& e) {
      status = e.status;
    }
    vektest_end();  // as the entry point does
    pc::stop_host_console();
    pc::attach_port_device(nullptr);
    EXPECT_EQ(status, 128 + c.signo);
    EXPECT_TRUE(keyed);
    EXPECT_EQ(mode_row.empty(), std::string(c.keys).size() == 1) << mode_row;
    EXPECT_FALSE(air.ptt());
    EXPECT_EQ(pc::screen_text(), std::string(25, '\n'));
    EXPECT_EQ(pc::cursor().start_line, 12);
    EXPECT_EQ(pc::cursor().end_line, 13);
  }
  unsetenv("VEK_SCREEN");
  modem_lines_reset();
}

// While measuring, interrupts are off and no key is tested: a signal is
// still acted on at once, not when the measuring would end (40 s under a
// carrier without edges; here carrier goes after 2 s).
TEST(VektestSignals, EndTheMeasuringAtOnce) {
  setenv("VEK_SCREEN", "headless", 1);
  unsetenv("VEK_SCREEN_DUMP");
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    StdinPipe in;
    pc::boot_host();
    modem_lines_reset();
    radio::TestAir air;
    air.set_carrier(pc::now(), true);
    air.set_carrier(pc::now() + 2000 * kMs, false);
    pc::attach_port_device(&air);
    ASSERT_TRUE(pc::start_host_console());
    in.write_keys(" \x1bOP");
    std::chrono::steady_clock::time_point sent;
    std::thread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sent = std::chrono::steady_clock::now();
      kill(getpid(), signo);
    });
    int status = -1;
    try {
      vektest_main();
    } catch (const pc::Exit& e) {
      status = e.status;
    }
    const std::string box = pc::row_text(12), result = pc::row_text(15);
    const bool keyed_until_end = air.ptt();
    vektest_end();
    const auto ended = std::chrono::steady_clock::now();
    sender.join();
    pc::stop_host_console();
    pc::attach_port_device(nullptr);
    EXPECT_EQ(status, 128 + signo);
    EXPECT_LT(std::chrono::duration<double>(ended - sent).count(), 0.1);
    EXPECT_NE(box.find("Modem Alignment"), std::string::npos) << box;
    EXPECT_EQ(result.find("error"), std::string::npos) << result;  // no measurement finished
    EXPECT_TRUE(keyed_until_end);
    EXPECT_FALSE(air.ptt());
    EXPECT_EQ(pc::cursor().start_line, 12);
  }
  unsetenv("VEK_SCREEN");
  modem_lines_reset();
}

}  // namespace
