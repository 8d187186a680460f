// The host clock. With the interrupt flag set PC time is the host's
// monotonic clock in input clocks, one timeline for every process on this
// machine (stations sharing a simulated channel compare moments). With the
// flag clear the CPU counts its own time, one fixed cost per port access,
// and waits whenever it would get too far ahead of the host: a process the
// kernel stopped for a while then catches up at full speed, and every port
// access keeps the PC moment it would have had on an unloaded machine.
// "Too far" is the device's run-ahead: a modem whose inputs are known ahead
// of the host lets the CPU run that far ahead and sleep, instead of
// spinning on every access; a real port keeps it at 0. Before the flag is
// set again the host is let catch up, so PC time never goes back.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <span>
#include <vector>

#include "pc/board.h"
#include "pc/clock.h"
#include "pc/console/host_console.h"
#include "pc/machine.h"
#include "pc/machine/host_time.h"

namespace pc {
namespace {

// An idle wait with the flag clear (which the program does not do) sleeps
// this long at most, so that it keeps looking at the modem.
constexpr int kIdleSleepClearMs = 4;
constexpr Clocks kClocksPerMs = 1193;

void sleep_on(std::span<const int> fds, int timeout_ms) {
  constexpr int kMax = 8;
  pollfd p[kMax];
  nfds_t n = 0;
  for (const int fd : fds) {
    if (fd >= 0 && n < kMax) p[n++] = pollfd{fd, POLLIN, 0};
  }
  // An interrupted sleep ends early, which is harmless.
  (void)poll(n > 0 ? p : nullptr, n, timeout_ms);
}

// Until host time reaches the PC moment (an interrupted sleep is taken up
// again: the moment matters, not the signal).
void sleep_until(Clocks moment) {
  const timespec at = host_clocks_timespec(moment);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0 && host_clocks() < moment) {
  }
}

// The renderer is given the screen while the program is busy.
void show_screen() {
  if (HostConsole* console = host_console()) console->publish();
}

class HostClock final : public Clock {
 public:
  Clocks now() override { return enabled_ ? host_clocks() : count_.now; }

  void spend(Clocks n) override {
    if (enabled_) {  // the CPU is busy for that long in real time
      const Clocks until = host_clocks() + n;
      while (host_clocks() < until) cpu_relax();
      show_screen();
      return;
    }
    Clocks& pc_now = count_.now;
    pc_now += n;
    // The host reading is taken again only when PC time reaches the last
    // one (plus the run-ahead); while catching up after a stop no reading
    // is needed at all. Up to there the machine adds without calling.
    while (pc_now > host_seen_ + ahead_) {
      host_seen_ = host_clocks();
      show_screen();
      if (pc_now <= host_seen_ + ahead_) break;
      if (ahead_ == 0) {
        cpu_relax();
      } else {
        // Half the run-ahead at a time: a wake every few milliseconds.
        sleep_until(pc_now - ahead_ / 2);
      }
    }
    count_.bound = host_seen_ + ahead_;
  }

  void interrupts_changed(bool enabled) override {
    if (enabled) {
      if (count_.now > host_clocks()) sleep_until(count_.now);
      enabled_ = true;
      count_.bound = 0;  // host time: every spend is real time spent
      return;
    }
    enabled_ = false;
    count_.now = host_clocks();
    host_seen_ = count_.now;
    const PortDevice* device = port_device();
    ahead_ = device ? device->run_ahead() : 0;
    count_.bound = host_seen_ + ahead_;
  }

  // Until a key, a wake descriptor of the modem or the next BIOS tick:
  // every program timer counts ticks, so nothing is due before it.
  void idle() override {
    PortDevice* device = port_device();
    std::vector<int> fds;
    if (device) device->wake_fds(fds);
    int timeout_ms = kIdleSleepClearMs;
    if (enabled_) {
      // A tick already due but not yet taken: the one after it (the
      // counter's period is 65536 input clocks).
      const Clocks host = host_clocks();
      Clocks tick = next_timer_irq();
      if (tick <= host) tick = (host / 65536 + 1) * 65536;
      timeout_ms = static_cast<int>((tick - host + kClocksPerMs - 1) / kClocksPerMs);
    }
    if (HostConsole* console = host_console()) {
      console->refresh();
      console->poll_keys(timeout_ms, fds);
    } else {
      sleep_on(fds, timeout_ms);
    }
    // Waiting with the flag clear: the CPU spent that time in its loop.
    if (!enabled_) {
      count_.now = std::max(count_.now, host_clocks());
      host_seen_ = count_.now;
      count_.bound = host_seen_ + ahead_;
    }
  }

  Clocks lag() override {
    if (enabled_) return 0;
    const Clocks host = host_clocks();
    return host > count_.now ? host - count_.now : 0;
  }

 private:
  bool enabled_ = true;  // as DOS leaves it; count_.now is PC time while clear
  Clocks host_seen_ = 0;
  Clocks ahead_ = 0;  // the device's run-ahead while the flag is clear
};

}  // namespace

Clock* make_host_clock() { return new HostClock; }

}  // namespace pc
