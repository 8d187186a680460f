// The host clock. With the interrupt flag set PC time is the host's
// monotonic clock in input clocks, one timeline for every process on this
// machine (stations sharing a simulated channel compare moments). With the
// flag clear the CPU counts its own time, one fixed cost per port access,
// and waits whenever it would get ahead of the host: a process the kernel
// stopped for a while then catches up at full speed, and every port access
// keeps the PC moment it would have had on an unloaded machine.
#include <poll.h>

#include <span>
#include <vector>

#include "pc/clock.h"
#include "pc/host_console.h"
#include "pc/host_time.h"
#include "pc/machine.h"

namespace pc {
namespace {

// Short enough that a modem without a wake descriptor still gets its
// carrier noticed within a few milliseconds.
constexpr int kIdleSleepMs = 4;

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

class HostClock final : public Clock {
 public:
  Clocks now() override { return enabled_ ? host_clocks() : pc_now_; }

  void spend(Clocks n) override {
    if (enabled_) {  // the CPU is busy for that long in real time
      const Clocks until = host_clocks() + n;
      while (host_clocks() < until) cpu_relax();
      return;
    }
    pc_now_ += n;
    // The host reading is taken again only when PC time reaches the last
    // one; while catching up after a stop no reading is needed at all.
    while (pc_now_ > host_seen_) {
      host_seen_ = host_clocks();
      if (pc_now_ > host_seen_) cpu_relax();
    }
  }

  void interrupts_changed(bool enabled) override {
    enabled_ = enabled;
    if (!enabled) {
      pc_now_ = host_clocks();
      host_seen_ = pc_now_;
    }
  }

  void idle() override {
    PortDevice* device = port_device();
    std::vector<int> fds;
    if (device) device->wake_fds(fds);
    if (HostConsole* console = host_console()) {
      console->refresh();
      console->poll_keys(kIdleSleepMs, fds);
    } else {
      sleep_on(fds, kIdleSleepMs);
    }
    // Waiting with the flag clear: the CPU spent that time in its loop.
    if (!enabled_) {
      pc_now_ = host_clocks();
      host_seen_ = pc_now_;
    }
  }

  Clocks lag() override {
    if (enabled_) return 0;
    const Clocks host = host_clocks();
    return host > pc_now_ ? host - pc_now_ : 0;
  }

 private:
  bool enabled_ = true;  // as DOS leaves it
  Clocks pc_now_ = 0;
  Clocks host_seen_ = 0;
};

}  // namespace

Clock* make_host_clock() { return new HostClock; }

}  // namespace pc
