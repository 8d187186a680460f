// The first printer port: data 0x378, status 0x379, control 0x37A.
#include "pc/board.h"
#include "pc/machine.h"

namespace pc {
namespace {

// All input pins low: only the inverted BUSY line (bit 7) reads 1.
constexpr std::uint8_t kStatusNothingAttached = 0x80;

struct PrinterPort {
  std::uint8_t data = 0;
  std::uint8_t control = 0;
};

PrinterPort lpt;

// A status the device says holds is left with the bus until then: a
// modem's receive loop reads it a million times a second.
std::uint8_t printer_read(std::uint16_t port, Clocks t) {
  if (port == 0x379) {
    PortDevice* device = port_device();
    if (!device) return kStatusNothingAttached;
    const std::uint8_t status = device->read_status(t);
    bus_hold(0x379, status, device->status_steady_until());
    return status;
  }
  PortDevice* device = port_device();
  if (port == 0x378) return device ? device->read_data(t, lpt.data) : lpt.data;
  return device ? device->read_control(t, lpt.control) : lpt.control;
}

void printer_write(std::uint16_t port, std::uint8_t value, Clocks t) {
  PortDevice* device = port_device();
  switch (port) {
    case 0x378:
      lpt.data = value;
      bus_release();  // the device may change with what it is told
      if (device) device->write_data(t, value);
      break;
    case 0x379: break;  // the status register cannot be written
    default:
      lpt.control = value;
      bus_release();
      if (device) device->write_control(t, value);
      break;
  }
}

}  // namespace

void printer_device_changed() { bus_release(); }

void printer_reset() {
  lpt = PrinterPort{};
  bus_register(0x378, 0x37A, printer_read, printer_write);
}

}  // namespace pc
