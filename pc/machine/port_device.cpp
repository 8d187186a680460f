// The wiring of the emulated line modems on the printer port.
#include "pc/port_device.h"

namespace pc {

// Unused status bits read 0.
std::uint8_t line_modem_status(bool rxd, bool carrier) {
  std::uint8_t status = carrier ? 0x00 : 0x80;  // bit 7 inverted by the port
  if (rxd) status = static_cast<std::uint8_t>(status | 0x08);
  return status;
}

void LineModem::write_data(Clocks t, std::uint8_t value) { outputs(t, (value & 0x01) != 0, (value & 0x02) != 0); }

std::uint8_t LineModem::read_status(Clocks t) { return line_modem_status(rxd(t), carrier(t)); }

}  // namespace pc
