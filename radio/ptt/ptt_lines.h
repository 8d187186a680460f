// What keys the transmitter behind `radio::open_ptt`: a serial line's RTS
// or DTR, or a GPIO pin of a CM108-class USB sound chip, reached through
// one seam (PttHost) so that tests can record every call instead of
// needing the hardware.
//
// Every keyer is wrapped so that
// - it is unkeyed when the object goes, and also when the process dies in
//   any way (a killed or crashed program included): a small guard process
//   holding the device unkeys it when the program's end of a pipe closes,
//   because a CM108 GPIO keeps its state after the device is closed;
// - a transmitter keyed longer than kPttTimeout is unkeyed, with a message
//   to the user (pc::device_message); it keys again only after the program
//   has released it;
// - the program's unkeying takes effect kPttTail later (a TNC's "TX tail"):
//   a live output plays its samples that long after the PC produced them,
//   and the end of a frame must not be cut off. A burst that follows
//   within the tail keeps the transmitter keyed.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "radio/ptt/ptt.h"

namespace radio {

// Far above the longest legitimate burst (a 400-byte frame is about 3.3 s
// of air, a window of seven long I frames with a beacon under 25 s).
inline constexpr std::chrono::milliseconds kPttTimeout{60000};
// Above the delay of a live output: its start cushion (100 ms at most) and
// a sound card's own buffer.
inline constexpr std::chrono::milliseconds kPttTail{200};

struct PttTiming {
  std::chrono::milliseconds timeout = kPttTimeout;
  std::chrono::milliseconds tail = kPttTail;
};

// The CM108 GPIO most sound-card interfaces wire to PTT (pin 13).
inline constexpr int kCm108DefaultGpio = 3;
// The HID output report that sets CM108 GPIO `gpio` (1-8) to `high`, as
// written to /dev/hidrawN: report number 0, then HID_OR0..3 (GPIO mode,
// data, direction, unused).
std::array<std::uint8_t, 5> cm108_report(int gpio, bool high);

// How the guard process unkeys the device it holds.
struct PttRelease {
  enum Kind : std::uint8_t { kModemLines, kWrite } kind = kModemLines;
  int bits = 0;                    // kModemLines: TIOCM_RTS or TIOCM_DTR to clear
  std::vector<std::uint8_t> data;  // kWrite: the bytes to write
};

// The host calls a keyer makes. The real one talks to the kernel.
class PttHost {
 public:
  virtual ~PttHost() = default;
  // A descriptor, or -1 with the reason.
  virtual int open_device(const std::string& path, bool serial, std::string* why) = 0;
  // TIOCMBIS (set) or TIOCMBIC (clear) of `bits`. False with errno's text.
  virtual bool modem_lines(int fd, bool set, int bits, std::string* why) = 0;
  virtual bool write_report(int fd, const std::uint8_t* data, std::size_t n, std::string* why) = 0;
  // Starts the guard that performs `release` on fd once the program is
  // gone or stop_guard is called. A handle, or -1 when none could start.
  virtual int start_guard(int fd, const PttRelease& release) = 0;
  virtual void stop_guard(int handle) = 0;
  virtual void close_device(int fd) = 0;
};
PttHost& real_ptt_host();

// A keyer by its text form ("rts:DEVICE" ...), on a host and with timing
// of the caller's; "none" keys nothing.
std::unique_ptr<Ptt> open_ptt_with(std::string_view spec, PttHost& host, const PttTiming& timing, std::string* error);

}  // namespace radio
