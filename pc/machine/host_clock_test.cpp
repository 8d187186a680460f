// The host clock: PC time follows the host while the interrupt flag is set
// and is counted by the CPU, never ahead of the host, while it is clear.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// The host's monotonic clock in 8253 input clocks, computed here on its own.
pc::Clocks host_clocks() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  __extension__ using Wide = unsigned __int128;
  return static_cast<pc::Clocks>(static_cast<Wide>(ns) * 1193182u / 1000000000u);
}

constexpr pc::Clocks kClocksPerMs = 1193;

TEST(HostClock, FollowsTheHostWhileInterruptsAreEnabled) {
  pc::boot_host();
  const pc::Clocks before = host_clocks();
  const pc::Clocks t = pc::now();
  const pc::Clocks after = host_clocks();
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
  EXPECT_EQ(pc::clock_lag(), 0u);
}

TEST(HostClock, StallWaitsThatLongWithEitherFlag) {
  pc::boot_host();
  for (bool enabled : {true, false}) {
    if (!enabled) pc::cli();
    const pc::Clocks t0 = pc::now();
    const pc::Clocks host0 = host_clocks();
    pc::stall(10 * kClocksPerMs);
    EXPECT_GE(pc::now() - t0, 10 * kClocksPerMs) << "flag set: " << enabled;
    // With the flag clear the PC may have been behind the host already; it
    // is never ahead of it.
    EXPECT_GE(host_clocks(), t0 + 10 * kClocksPerMs) << "flag set: " << enabled;
    if (enabled) {
      EXPECT_GE(host_clocks() - host0, 10 * kClocksPerMs);
    }
  }
  pc::sti();
}

TEST(HostClock, FlagClearLoopCostsExactlyOneAccessEachAndNeverRunsAhead) {
  pc::boot_host();
  pc::cli();
  const pc::Clocks t0 = pc::now();
  constexpr int kAccesses = 200000;  // about 170 ms of PC time
  for (int i = 1; i <= kAccesses; ++i) {
    pc::in(0x379);
    const pc::Clocks t = pc::now();
    ASSERT_EQ(t, t0 + static_cast<pc::Clocks>(i) * pc::kPortAccessCost) << "access " << i;
    ASSERT_LE(t, host_clocks()) << "access " << i;
  }
  pc::sti();
}

// A modem whose line holds and which may run 20 ms ahead of the host.
class QuietModem final : public pc::PortDevice {
 public:
  void write_data(pc::Clocks, std::uint8_t) override {}
  std::uint8_t read_status(pc::Clocks) override { return 0x80; }
  pc::Clocks status_steady_until() const override { return ~pc::Clocks{0}; }
  pc::Clocks run_ahead() const override { return 20 * kClocksPerMs; }
};

// The edge wait counts whole stretches at once, and still keeps within
// the run-ahead of the host, however many it counts.
TEST(HostClock, TheEdgeWaitKeepsWithTheHost) {
  pc::boot_host();
  QuietModem modem;
  pc::attach_port_device(&modem);
  pc::cli();
  const pc::Clocks t0 = pc::now();
  const pc::Clocks host0 = host_clocks();
  std::uint16_t target = 0;
  while (pc::now() - t0 < 100 * kClocksPerMs) {
    pc::out(0x43, 0x00);
    const std::uint8_t low = pc::in(0x40);
    const std::uint8_t high = pc::in(0x40);
    target = static_cast<std::uint16_t>((low | high << 8) - 20000);
    EXPECT_EQ(pc::in_wait_edge(0x379, 0x08, 0x80, target), target);
    ASSERT_LE(pc::now(), host_clocks() + modem.run_ahead());
  }
  EXPECT_GE(host_clocks() - host0, 80 * kClocksPerMs);  // paced, not run through
  pc::sti();
  pc::attach_port_device(nullptr);
}

TEST(HostClock, TicksStandStillWhileFlagIsClearAndOneIsTakenAtSti) {
  pc::boot_host();
  pc::cli();
  const std::uint32_t ticks = pc::bios_ticks();
  const pc::Clocks t = pc::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // over four timer periods
  EXPECT_EQ(pc::now(), t);                                      // no port access: the CPU spent no time
  EXPECT_EQ(pc::bios_ticks(), ticks);
  EXPECT_GE(pc::clock_lag(), 240 * kClocksPerMs);
  const pc::Clocks host_before = host_clocks();
  pc::sti();
  EXPECT_EQ(pc::bios_ticks(), ticks + 1);
  EXPECT_GE(pc::now(), host_before);
  EXPECT_EQ(pc::clock_lag(), 0u);
}

// Records the PC moment of every write of the printer data register.
class Recorder final : public pc::PortDevice {
 public:
  void write_data(pc::Clocks t, std::uint8_t) override { moments.push_back(t); }
  std::uint8_t read_status(pc::Clocks) override { return 0x80; }
  std::vector<pc::Clocks> moments;
};

struct LoopReport {
  pc::Clocks t0 = 0;
  pc::Clocks max_lag = 0;
  int count = 0;
  pc::Clocks moments[64] = {};
};

constexpr int kEdges = 60;
constexpr pc::Clocks kStep = 1988;  // one bit time: the loop lasts about 100 ms

// The transmitter's kind of loop: wait on the clock for each precomputed
// moment, then toggle the data line.
[[noreturn]] void toggle_loop_child(int ready_fd, int report_fd) {
  pc::boot_host();
  Recorder recorder;
  recorder.moments.reserve(kEdges);
  pc::attach_port_device(&recorder);
  LoopReport report;
  pc::cli();
  report.t0 = pc::now();
  if (write(ready_fd, "r", 1) != 1) _exit(2);
  std::uint8_t data = 0;
  for (int i = 1; i <= kEdges; ++i) {
    const pc::Clocks target = report.t0 + static_cast<pc::Clocks>(i) * kStep;
    while (pc::now() < target) {
      pc::in(0x379);
      report.max_lag = std::max(report.max_lag, pc::clock_lag());
    }
    data ^= 1;
    pc::out(0x378, data);
  }
  pc::sti();
  report.count = static_cast<int>(recorder.moments.size());
  std::copy_n(recorder.moments.begin(), std::min(report.count, 64), report.moments);
  const bool sent = write(report_fd, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  _exit(sent ? 0 : 3);
}

TEST(HostClock, StoppingTheProcessMidLoopMovesNoRecordedMoment) {
  int ready[2], result[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) toggle_loop_child(ready[1], result[1]);
  close(ready[1]);
  close(result[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(child, SIGCONT), 0);

  LoopReport report;
  std::size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = read(result[0], reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, sizeof report);

  // The stop fell inside the loop: PC time was left behind by about 20 ms.
  EXPECT_GE(report.max_lag, 15 * kClocksPerMs);
  ASSERT_EQ(report.count, kEdges);
  for (int i = 0; i < kEdges; ++i) {
    const pc::Clocks target = report.t0 + static_cast<pc::Clocks>(i + 1) * kStep;
    // Within one loop iteration (one status read) and the write itself.
    EXPECT_GE(report.moments[i], target) << "edge " << i;
    EXPECT_LE(report.moments[i], target + 2 * pc::kPortAccessCost) << "edge " << i;
  }
}

}  // namespace
