// The user's terminal on a pseudo-terminal: while it is too small for the
// screen, typed keys wait for it to grow instead of acting unseen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Runs the console on the slave side of a pseudo-terminal while the test types and resizes through
// the master and slave descriptors.
TEST(TerminalTooSmall, KeysWaitUntilTheWindowIsLargeEnough) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize small{};
  // Both sizes fall short: 20 lines against the 24 requested below, 70 columns against 80.
  small.ws_row = 20;
  small.ws_col = 70;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &small), 0);
  // What the terminal is sent is read and thrown away, so that it never
  // blocks the renderer.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buf[4096];
    while (!done) {
      // The 20 ms timeout lets the loop notice done even when no output arrives.
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
  });
  const int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  // Text still buffered here would otherwise come out on the pseudo-terminal after the dup2.
  std::fflush(stdout);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", "xterm", 1);
  setenv("VEK_SCREEN", "terminal", 1);
  pc::boot_host();
  const bool started = pc::start_host_console(24);
  int waiting_small = -1;
  std::string got;
  if (started) {
    (void)!write(master, "abc", 3);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    waiting_small = 0;
    while (std::chrono::steady_clock::now() < until)
      if (pc::dos_key_waiting()) ++waiting_small;
    winsize large{};
    large.ws_row = 25;
    large.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &large);
    // With O_NOCTTY the slave is not made the controlling terminal, so resizing it does not signal
    // this process; the renderer asks for the new size only once the handler has set its flag.
    raise(SIGWINCH);
    // Bounds the wait: if keys never arrive, got stays short and the last check fails instead of
    // hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.size() < 3 && std::chrono::steady_clock::now() < limit)
      if (pc::dos_key_waiting()) got += static_cast<char>(pc::int16_read_key() & 0xFF);
    pc::stop_host_console();
  }
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  unsetenv("VEK_SCREEN");
  done = true;
  drain.join();
  close(slave);
  close(master);
  // Asserted only after the cleanup, because a failed ASSERT returns at once and destroying a
  // joinable thread ends the process.
  ASSERT_TRUE(started);
  EXPECT_EQ(waiting_small, 0) << "a key was taken while the terminal was too small";
  EXPECT_EQ(got, "abc");
}

}  // namespace
