// What hangs on the printer port: the interface every modem implements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
  // Reads of the data and control registers. A real port answers from the
  // hardware; the emulated modems give back what was last written, which
  // the printer port passes in as `latched`.
  virtual std::uint8_t read_data(Clocks /*t*/, std::uint8_t latched) { return latched; }
  virtual std::uint8_t read_control(Clocks /*t*/, std::uint8_t latched) { return latched; }
  // Host clock only: descriptors that become readable when the inputs may
  // have changed, so that an idle key wait can wake for a carrier. Appended
  // to `fds`; none by default.
  virtual void wake_fds(std::vector<int>& /*fds*/) const {}
  // How far PC time may run ahead of host time while the interrupt flag is
  // clear: as much as the device knows of its inputs ahead of the host (a
  // channel delay, an audio latency). 0: keep strictly with the host, as a
  // real port must.
  virtual Clocks run_ahead() const { return 0; }
  // Asked right after each read of the status register: until this moment
  // (not included) further reads give the same value and would change
  // nothing in the device, so the port answers them itself. A write to
  // the port asks again. 0: every read reaches the device.
  virtual Clocks status_steady_until() const { return 0; }
};

// A device's word to the user (a TNC gone, a sound card that failed): the
// program shows it on its input line at its next keyboard pass, and every
// message is written to standard error at exit. Any thread may call it.
void device_message(std::string text);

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
