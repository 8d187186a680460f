// The I/O bus: every access costs the CPU one I/O cycle, and goes to the
// device that registered the port (an ISA card decodes its own addresses).
// A port nobody registered reads 0xFF and ignores writes. The accesses of
// the modem's loops (a million a second) take a shorter way to the same
// result.
#include <algorithm>
#include <array>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct Handler {
  PortReader read = nullptr;
  PortWriter write = nullptr;
};

constexpr std::size_t kMaxHandlers = 16;

struct Bus {
  std::array<Handler, kMaxHandlers> handlers{};
  std::size_t count = 1;                    // handler 0: nothing there
  std::array<std::uint8_t, 65536> owner{};  // port -> handler
};

Bus bus;

}  // namespace

void bus_reset() {
  bus_release();
  bus.handlers = {};
  bus.count = 1;
  bus.owner.fill(0);
}

bool bus_register(std::uint16_t first, std::uint16_t last, PortReader read, PortWriter write) {
  if (first > last || bus.count == kMaxHandlers) return false;
  for (unsigned p = first; p <= last; ++p)
    if (bus.owner[p] != 0) return false;  // two cards on one address: the later one stays out
  const auto index = static_cast<std::uint8_t>(bus.count++);
  bus.handlers[index] = Handler{read, write};
  for (unsigned p = first; p <= last; ++p) bus.owner[p] = index;
  return true;
}

void bus_hold(std::uint16_t port, std::uint8_t value, Clocks until) {
  bus_lane.held_port = port;
  bus_lane.held_value = value;
  bus_lane.held_until = until;
}

void bus_release() { bus_lane.held_until = 0; }

// The modem's loops first: a held register and counter 0.
std::uint8_t in(std::uint16_t port) {
  const Clocks t = bus_cycle();
  if (port == bus_lane.held_port && t < bus_lane.held_until) return bus_lane.held_value;
  if (port == 0x40) return counter0_read(t);
  const Handler& h = bus.handlers[bus.owner[port]];
  return h.read != nullptr ? h.read(port, t) : 0xFF;
}

void out(std::uint16_t port, std::uint8_t value) {
  const Clocks t = bus_cycle();
  if (port == 0x43 && value == 0x00) {
    counter0_latch_command(t);
    return;
  }
  const Handler& h = bus.handlers[bus.owner[port]];
  if (h.write != nullptr) h.write(port, value, t);
}

namespace {

// A round of the wait: the port, the latch, two counter reads.
constexpr Clocks kWaitRound = 4 * kPortAccessCost;
constexpr Clocks kLatchInRound = 2 * kPortAccessCost;  // after the round's start

std::uint16_t read_counter0() {
  out(0x43, 0x00);
  const std::uint8_t low = in(0x40);
  const std::uint8_t high = in(0x40);
  return static_cast<std::uint16_t>(low | high << 8);
}

bool count_reached(std::uint16_t count, std::uint16_t target) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(count - target)) < 0;
}

// Rounds of the wait from PC time t on that cannot end it and meet nothing
// but the count: the port held at a value that is no edge, the clock
// counting, nothing due, counter 0 unlatched and read low byte next.
Clocks quiet_rounds(std::uint16_t port, std::uint8_t mask, std::uint8_t reference, std::uint16_t target) {
  const CpuCount* c = bus_lane.count;
  if (c == nullptr || bus_lane.horizon == 0 || port != bus_lane.held_port ||
      ((bus_lane.held_value ^ reference) & mask) != 0 || counter0.latched || counter0.high_next)
    return 0;
  const Clocks t = c->now;
  // Round j reads the port one access after t + 4j (still held) and ends
  // at t + 4(j + 1) (nothing due yet, no pacing of the host clock).
  constexpr Clocks kHeldSlack = kWaitRound - kPortAccessCost - 1;
  constexpr Clocks kNeverHeld = ~Clocks{0} - kHeldSlack;
  const Clocks held_end = bus_lane.held_until > kNeverHeld ? ~Clocks{0} : bus_lane.held_until + kHeldSlack;
  const Clocks end = std::min({c->bound, bus_lane.horizon - 1, held_end});
  if (end < t + kWaitRound) return 0;
  const Clocks rounds = (end - t) / kWaitRound;
  // The counter, latched two accesses into each round, falls by 2 a clock;
  // the first round that reaches the target ends the wait.
  const auto ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(counter0_at(t + kLatchInRound) - target));
  if (ahead < 0) return 0;
  return std::min(rounds, static_cast<Clocks>(ahead) / (2 * kWaitRound) + 1);
}

}  // namespace

std::uint16_t in_wait_edge(std::uint16_t port, std::uint8_t mask, std::uint8_t reference, std::uint16_t target) {
  for (;;) {
    if (const Clocks rounds = quiet_rounds(port, mask, reference, target); rounds > 0) {
      CpuCount& c = *bus_lane.count;
      c.now += rounds * kWaitRound;
      bus_lane.last_now = c.now;
      counter0.latch = counter0_at(c.now - kWaitRound + kLatchInRound);
      counter_used = true;
    }
    const std::uint8_t v = in(port);
    if (((v ^ reference) & mask) != 0) return read_counter0();
    if (count_reached(read_counter0(), target)) return target;
  }
}

}  // namespace pc
