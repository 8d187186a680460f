// What hangs on the printer port: the interface every modem implements.
#pragma once
#include <cstdint>

namespace pc {

// PC time: 8253 input clocks (1.193182 MHz) since the machine was booted.
using Clocks = std::uint64_t;
inline constexpr double kInputClockHz = 1193182.0;

// The register-level view of the printer port (0x378 data, 0x379 status,
// 0x37A control). `t` is the PC moment of the access.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual void write_data(Clocks t, std::uint8_t value) = 0;
  // Status register as the program reads it (bit 7 already inverted by the
  // port hardware).
  virtual std::uint8_t read_status(Clocks t) = 0;
  virtual void write_control(Clocks /*t*/, std::uint8_t /*value*/) {}
  // Host clock only: a descriptor that becomes readable when the inputs may
  // have changed, so that an idle key wait can wake for a carrier. -1: none.
  virtual int wake_fd() const { return -1; }
};

// The four lines of the modems we emulate, wired like the default settings:
// data bit 0 transmit data, bit 1 PTT; status bit 3 receive data, bit 7
// carrier (pin high = carrier, read as bit 7 clear after the inversion).
class LineModem : public PortDevice {
 public:
  void write_data(Clocks t, std::uint8_t value) final;
  std::uint8_t read_status(Clocks t) final;

 protected:
  // Called on every write of the data register, changed or not.
  virtual void outputs(Clocks t, bool txd, bool ptt) = 0;
  virtual bool rxd(Clocks t) = 0;
  virtual bool carrier(Clocks t) = 0;
};

// Status register value for given pin levels of a LineModem.
std::uint8_t line_modem_status(bool rxd, bool carrier);

}  // namespace pc
