// The I/O bus: every access costs the CPU one I/O cycle, and goes to the
// device that registered the port (an ISA card decodes its own addresses).
// A port nobody registered reads 0xFF and ignores writes. The accesses of
// the modem's loops (a million a second) take a shorter way to the same
// result.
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

}  // namespace pc
