// The PC's edge wait against the same loop written out with in() and
// out(): the same counts returned, the same PC moments, the same reads
// reaching the device, the same events and timer ticks on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Receive data on status bit 3, changing at scripted moments; between
// changes it says its status holds (or, when `holds` is false, not).
class ScriptedLine final : public pc::PortDevice {
 public:
  ScriptedLine(std::vector<pc::Clocks> changes, bool holds) : changes_(std::move(changes)), holds_(holds) {}
  void write_data(pc::Clocks /*t*/, std::uint8_t /*value*/) override {}
  std::uint8_t read_status(pc::Clocks t) override {
    reads.push_back(t);
    while (next_ < changes_.size() && changes_[next_] <= t) ++next_;
    return (next_ % 2) != 0 ? 0x08 : 0x00;
  }
  pc::Clocks status_steady_until() const override {
    if (!holds_) return 0;
    return next_ < changes_.size() ? changes_[next_] : ~pc::Clocks{0};
  }
  std::vector<pc::Clocks> reads;

 private:
  std::vector<pc::Clocks> changes_;
  bool holds_;
  std::size_t next_ = 0;
};

std::uint16_t counter() {
  pc::out(0x43, 0x00);
  const std::uint8_t low = pc::in(0x40);
  const std::uint8_t high = pc::in(0x40);
  return static_cast<std::uint16_t>(low | high << 8);
}

std::uint16_t written_out(std::uint16_t port, std::uint8_t mask, std::uint8_t reference, std::uint16_t target) {
  for (;;) {
    if (((pc::in(port) ^ reference) & mask) != 0) return counter();
    if (static_cast<std::int16_t>(static_cast<std::uint16_t>(counter() - target)) < 0) return target;
  }
}

struct Trace {
  std::vector<std::uint16_t> counts;
  std::vector<pc::Clocks> moments;
  std::vector<pc::Clocks> events;
  std::vector<pc::Clocks> reads;
  std::uint32_t ticks = 0;
  bool operator==(const Trace&) const = default;
};

// Waits one after another from each edge, as the receiver does, with
// events scheduled along the way and the counter left half-read now and
// then before a wait.
Trace run(bool use_pc, unsigned seed, bool holds, std::uint16_t timeout) {
  pc::boot_virtual();
  std::mt19937 rng(seed);
  std::vector<pc::Clocks> changes;
  pc::Clocks at = 500;
  for (int i = 0; i < 300; ++i) {
    at += 100 + rng() % 30000;
    changes.push_back(at);
  }
  ScriptedLine line(changes, holds);
  pc::attach_port_device(&line);
  Trace r;
  // Over the stretch the waits will cover.
  const pc::Clocks span = 400 * (std::min<pc::Clocks>(timeout, 10000) + 10);
  for (int i = 0; i < 40; ++i) {
    const pc::Clocks when = rng() % span;
    pc::at_time(when, [&r] { r.events.push_back(pc::now()); });
  }
  pc::cli();
  std::uint16_t t = counter();
  for (int i = 0; i < 400; ++i) {
    if (rng() % 8 == 0) pc::out(0x43, 0x00);  // a latch left unread
    if (rng() % 8 == 0) (void)pc::in(0x40);   // the read flip-flop left high
    const std::uint16_t target = static_cast<std::uint16_t>(t - timeout);
    const std::uint8_t reference = pc::in(0x379);
    const std::uint16_t c =
        use_pc ? pc::in_wait_edge(0x379, 0x08, reference, target) : written_out(0x379, 0x08, reference, target);
    r.counts.push_back(c);
    r.moments.push_back(pc::now());
    t = c;
  }
  pc::sti();
  r.reads = line.reads;
  r.ticks = pc::bios_ticks();
  pc::attach_port_device(nullptr);
  return r;
}

TEST(BusWait, TheWaitIsTheLoopWrittenOut) {
  struct Case {
    bool holds;
    std::uint16_t timeout;  // units before the target, as the receiver's 20000
  };
  const Case cases[] = {{true, 20000}, {true, 3}, {true, 32767}, {false, 20000}, {true, 0}};
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const Trace loop = run(false, seed, c.holds, c.timeout);
      const Trace wait = run(true, seed, c.holds, c.timeout);
      EXPECT_EQ(wait, loop) << "seed " << seed << " holds " << c.holds << " timeout " << c.timeout;
      EXPECT_GT(loop.events.size(), 0u);
    }
  }
}

TEST(BusWait, StopsAtTheTimeLimitAsTheLoopDoes) {
  std::vector<pc::Clocks> stopped;
  for (const bool use_pc : {false, true}) {
    pc::boot_virtual();
    ScriptedLine line({}, true);
    pc::attach_port_device(&line);
    pc::set_time_limit(100000);
    const std::uint16_t t = counter();
    EXPECT_THROW(
        for (;;) {
          if (use_pc) {
            (void)pc::in_wait_edge(0x379, 0x08, 0x00, static_cast<std::uint16_t>(t - 20000));
          } else {
            (void)written_out(0x379, 0x08, 0x00, static_cast<std::uint16_t>(t - 20000));
          }
        },
        pc::Halt);
    stopped.push_back(pc::now());
    pc::set_time_limit(0);
    pc::attach_port_device(nullptr);
  }
  EXPECT_EQ(stopped[1], stopped[0]);
  EXPECT_GT(stopped[0], 100000u);
}

}  // namespace
