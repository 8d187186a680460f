// The host clock's waits: with the flag clear a device that knows its
// inputs ahead lets the CPU run ahead of the host and sleep instead of
// spinning; an idle key test sleeps until a key, a wake descriptor of the
// modem or the next BIOS tick.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

pc::Clocks host_clocks() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  __extension__ using Wide = unsigned __int128;
  return static_cast<pc::Clocks>(static_cast<Wide>(ns) * 1193182u / 1000000000u);
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

constexpr pc::Clocks kClocksPerMs = 1193;

// A modem with a given run-ahead and wake descriptors of the test's.
class Modem final : public pc::PortDevice {
 public:
  explicit Modem(pc::Clocks ahead) : ahead_(ahead) {}
  void write_data(pc::Clocks, std::uint8_t) override {}
  std::uint8_t read_status(pc::Clocks) override { return 0x80; }
  void wake_fds(std::vector<int>& fds) const override { fds.insert(fds.end(), wake.begin(), wake.end()); }
  pc::Clocks run_ahead() const override { return ahead_; }
  std::vector<int> wake;

 private:
  pc::Clocks ahead_;
};

// 300 ms of PC time in a loop of port accesses with the flag clear: with a
// run-ahead the PC is never more than that ahead of the host, the thread
// sleeps most of the time, every access still costs exactly one cycle, and
// after sti PC time is host time again without having gone back.
TEST(HostClockWait, RunAheadIsBoundedSleepsAndRejoinsTheHost) {
  struct Case {
    pc::Clocks ahead;
    double most_cpu_share;  // of the wall time
  };
  const Case cases[] = {{20 * kClocksPerMs, 0.5}, {5 * kClocksPerMs, 0.5}};
  for (const Case& c : cases) {
    pc::boot_host();
    Modem modem(c.ahead);
    pc::attach_port_device(&modem);
    pc::cli();
    const pc::Clocks t0 = pc::now();
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    pc::Clocks most_ahead = 0;
    const pc::Clocks length = 300 * kClocksPerMs;
    for (pc::Clocks i = 1; i <= length; ++i) {
      pc::in(0x379);
      const pc::Clocks t = pc::now();
      ASSERT_EQ(t, t0 + i * pc::kPortAccessCost);
      if ((i & 0xFF) == 0) {
        const pc::Clocks host = host_clocks();
        if (t > host) most_ahead = std::max(most_ahead, t - host);
      }
    }
    const pc::Clocks last = pc::now();
    pc::sti();
    const pc::Clocks rejoined = pc::now();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_seconds() - cpu0;
    EXPECT_LE(most_ahead, c.ahead) << c.ahead;
    EXPECT_GT(most_ahead, c.ahead / 4) << "it did run ahead";
    EXPECT_GE(rejoined, last) << "PC time went back";
    EXPECT_LE(host_clocks() - rejoined, 5 * kClocksPerMs);
    EXPECT_LT(cpu, c.most_cpu_share * wall) << "cpu " << cpu << " s of " << wall << " s";
    EXPECT_GE(wall, 0.29);  // no faster than the host either
    pc::attach_port_device(nullptr);
  }
}

// A device that gives no run-ahead (a real port) keeps strictly with the
// host: never ahead at any access.
TEST(HostClockWait, NoRunAheadKeepsStrictlyWithTheHost) {
  pc::boot_host();
  Modem modem(0);
  pc::attach_port_device(&modem);
  pc::cli();
  for (int i = 0; i < 100000; ++i) {
    pc::in(0x379);
    ASSERT_LE(pc::now(), host_clocks()) << i;
  }
  pc::sti();
  pc::attach_port_device(nullptr);
}

// An idle program (nothing but empty key tests) wakes about once a BIOS
// tick, not every few milliseconds.
TEST(HostClockWait, IdleKeyTestsWakeOncePerTick) {
  pc::boot_host();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(550);
  int tests = 0;
  const std::uint32_t ticks0 = pc::bios_ticks();
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_FALSE(pc::dos_key_waiting());
    ++tests;
  }
  const std::uint32_t ticks = pc::bios_ticks() - ticks0;
  EXPECT_GE(ticks, 9u);
  // One wake per tick, and the odd early one (a signal, the first test).
  EXPECT_LE(tests, static_cast<int>(ticks) * 2 + 4) << tests << " key tests in " << ticks << " ticks";
}

// Any of the modem's wake descriptors ends the idle wait at once.
TEST(HostClockWait, EachWakeDescriptorEndsTheIdleWait) {
  for (int which = 0; which < 3; ++which) {
    pc::boot_host();
    int pipes[3][2];
    Modem modem(0);
    for (auto& p : pipes) {
      ASSERT_EQ(pipe(p), 0);
      modem.wake.push_back(p[0]);
    }
    pc::attach_port_device(&modem);
    // Just after a tick, so that the next is far: untouched, the wait
    // lasts until it.
    std::uint32_t t0 = pc::bios_ticks();
    while (pc::bios_ticks() == t0) pc::dos_key_waiting();
    const auto quiet = std::chrono::steady_clock::now();
    pc::dos_key_waiting();
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::milliseconds(20)) << "descriptor " << which;
    t0 = pc::bios_ticks();
    while (pc::bios_ticks() == t0) pc::dos_key_waiting();
    std::thread poke([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)!write(pipes[which][1], "x", 1);
    });
    const auto start = std::chrono::steady_clock::now();
    pc::dos_key_waiting();  // the wait the write ends
    const auto woke = std::chrono::steady_clock::now() - start;
    poke.join();
    EXPECT_LT(woke, std::chrono::milliseconds(30)) << "descriptor " << which;
    pc::attach_port_device(nullptr);
    for (auto& p : pipes) {
      close(p[0]);
      close(p[1]);
    }
  }
}

}  // namespace
