// The I/O bus: every access costs the CPU one I/O cycle.
#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

Clocks access() {
  check_halt();
  clock().spend(kPortAccessCost);
  return now();
}

bool printer_port(std::uint16_t port) { return port >= 0x378 && port <= 0x37A; }

}  // namespace

std::uint8_t in(std::uint16_t port) {
  const Clocks t = access();
  if (port == 0x40) {
    note_counter_access();
    return pit_read(t);
  }
  if (printer_port(port)) return printer_read(port, t);
  return 0xFF;
}

void out(std::uint16_t port, std::uint8_t value) {
  const Clocks t = access();
  if (port == 0x43) {
    note_counter_access();
    pit_write_control(value, t);
  } else if (printer_port(port)) {
    printer_write(port, value, t);
  }
}

}  // namespace pc
