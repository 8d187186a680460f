// PTT from its text form: the serial and CM108 keyers, each wrapped with
// its guard process and the transmit time-out.
#include <sys/ioctl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/port_device.h"
#include "radio/ptt/ptt_lines.h"

namespace radio {
namespace {

// Keys one device; `fd` stays open for the keyer's life.
class Keyer {
 public:
  virtual ~Keyer() = default;
  virtual bool key(PttHost& host, bool on, std::string* why) = 0;
  virtual PttRelease release() const = 0;
  // Set by open_ptt_with() after construction; the keyer never closes it, its owner does so
  // through the host.
  int fd = -1;
};

// One modem line, RTS or DTR: bits_ is its TIOCM mask, used alike for keying and for the guard's
// release.
class SerialKeyer final : public Keyer {
 public:
  explicit SerialKeyer(int bits) : bits_(bits) {}
  bool key(PttHost& host, bool on, std::string* why) override { return host.modem_lines(fd, on, bits_, why); }
  PttRelease release() const override { return PttRelease{PttRelease::kModemLines, bits_, {}}; }

 private:
  int bits_;
};

class Cm108Keyer final : public Keyer {
 public:
  explicit Cm108Keyer(int gpio) : gpio_(gpio) {}
  bool key(PttHost& host, bool on, std::string* why) override {
    const auto report = cm108_report(gpio_, on);
    return host.write_report(fd, report.data(), report.size(), why);
  }
  // The same bytes key() writes for off, built in advance so that the guard can unkey without this
  // object.
  PttRelease release() const override {
    const auto report = cm108_report(gpio_, false);
    return PttRelease{PttRelease::kWrite, 0, {report.begin(), report.end()}};
  }

 private:
  int gpio_;
};

class NoPtt final : public Ptt {
 public:
  void set(bool) override {}
};

// Shares one keyer between the caller's set() and the watch() thread, which ends the tail and
// enforces the time-out.
class GuardedPtt final : public Ptt {
 public:
  GuardedPtt(PttHost& host, std::unique_ptr<Keyer> keyer, const PttTiming& timing, std::string name, int guard)
      : host_(host), keyer_(std::move(keyer)), timing_(timing), name_(std::move(name)), guard_(guard) {
    // Started in the body, when every member the thread reads has been initialised.
    watch_ = std::thread([this] { watch(); });
  }

  // Unkeys at once, skipping any tail. The thread is joined before the descriptor closes, and the
  // guard is stopped only after the unkeying, so it covers a death up to then.
  ~GuardedPtt() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      std::string why;
      keyer_->key(host_, false, &why);
      keyed_ = false;
    }
    changed_.notify_all();
    watch_.join();
    if (guard_ >= 0) host_.stop_guard(guard_);
    host_.close_device(keyer_->fd);
  }

  void set(bool keyed) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Compared with the request, not the device: after a time-out, repeated set(true) calls stay
      // without effect until a set(false) comes.
      if (keyed == wanted_) return;
      wanted_ = keyed;
      ++generation_;
      // keyed_since_ stays as it was, so bursts joined by the tail count as one transmission
      // towards the time-out.
      if (keyed && releasing_) {
        releasing_ = false;  // the next burst follows within the tail: still keyed
      } else if (!keyed && keyed_ && timing_.tail.count() > 0) {
        releasing_ = true;  // the audio still on its way goes out first
        release_at_ = std::chrono::steady_clock::now() + timing_.tail;
      } else {
        if (keyed) keyed_since_ = std::chrono::steady_clock::now();
        key(keyed);
      }
    }
    changed_.notify_all();
  }

 private:
  // Call with lock_ held. A failed unkey leaves keyed_ true, so watch() tries the release again at
  // the time-out; only the first failure of a run is reported, and a success rearms the message.
  void key(bool on) {
    std::string why;
    if (keyer_->key(host_, on, &why)) {
      keyed_ = on;
      failing_ = false;
    } else {
      // Taken as keyed for the time-out: the line may have changed anyway.
      keyed_ = keyed_ || on;
      if (!failing_) pc::device_message("PTT " + name_ + " failed: " + why);
      failing_ = true;
    }
  }

  void watch() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return stopping_ || keyed_; });
      if (stopping_) return;
      // Any accepted set() changes the generation, which ends the wait below and has the deadline
      // worked out afresh.
      const std::uint64_t generation = generation_;
      const auto timeout_at = keyed_since_ + timing_.timeout;
      // The earlier deadline wins: with a 10 s time-out and a 150 ms tail, unkeying after 5 s
      // releases at 5.15 s, but unkeying after 9.9 s releases at 10 s, as a time-out.
      const bool release = releasing_ && release_at_ < timeout_at;
      const auto deadline = release ? release_at_ : timeout_at;
      if (changed_.wait_until(hold, deadline, [&] { return stopping_ || generation_ != generation; })) continue;
      releasing_ = false;
      std::string why;
      keyer_->key(host_, false, &why);
      keyed_ = false;
      if (release) continue;
      const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timing_.timeout).count();
      char text[32];
      std::snprintf(text, sizeof text, "%g", seconds);
      pc::device_message("PTT " + name_ + " keyed for more than " + text +
                         " s: transmitter released until the program unkeys");
    }
  }

  PttHost& host_;
  std::unique_ptr<Keyer> keyer_;
  PttTiming timing_;
  std::string name_;
  int guard_;
  // Guards the state below and keeps the keyer's calls from overlapping.
  std::mutex lock_;
  std::condition_variable changed_;
  bool wanted_ = false;     // what the program last asked for
  bool keyed_ = false;      // what the device was last set to
  bool releasing_ = false;  // unkeyed by the program, the tail running
  bool failing_ = false;    // a failure already reported
  bool stopping_ = false;
  std::uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point keyed_since_{}, release_at_{};
  std::thread watch_;
};

// Takes exactly one digit, so an empty text and "12" are both refused; *gpio is untouched on
// failure.
bool parse_gpio(std::string_view s, int* gpio) {
  if (s.size() != 1 || s[0] < '1' || s[0] > '8') return false;
  *gpio = s[0] - '0';
  return true;
}

}  // namespace

// gpio must be 1 to 8. GPIO 3 gives 1 << 2 = 0x04: high is 00 00 04 04 00, low is 00 00 00 04 00.
// The fourth byte names the pin in both cases.
std::array<std::uint8_t, 5> cm108_report(int gpio, bool high) {
  const auto bit = static_cast<std::uint8_t>(1u << (gpio - 1));
  return {0x00, 0x00, high ? bit : std::uint8_t{0}, bit, 0x00};
}

// Returns null with *error set on failure, otherwise leaves *error alone. The host is kept by
// reference and must outlive the result.
std::unique_ptr<Ptt> open_ptt_with(std::string_view spec, PttHost& host, const PttTiming& timing, std::string* error) {
  const std::string name(spec);
  auto fail = [&](const std::string& why) {
    *error = why;
    return nullptr;
  };
  if (spec == "none") return std::make_unique<NoPtt>();
  const std::size_t colon = spec.find(':');
  // Without a colon this is the whole text, so a bare "rts" is recognised and then refused for its
  // empty device.
  const std::string_view kind = spec.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? std::string_view{} : spec.substr(colon + 1);
  std::unique_ptr<Keyer> keyer;
  bool serial = true;
  if (kind == "rts" || kind == "dtr") {
    if (rest.empty()) return fail("name the serial line, as " + std::string(kind) + ":/dev/ttyUSB0");
    keyer = std::make_unique<SerialKeyer>(kind == "rts" ? TIOCM_RTS : TIOCM_DTR);
  } else if (kind == "cm108") {
    int gpio = kCm108DefaultGpio;
    // The last colon splits off the GPIO: "/dev/hidraw0:3" gives device /dev/hidraw0 and GPIO 3,
    // while ":3" leaves no device and is refused below.
    const std::size_t last = rest.rfind(':');
    if (last != std::string_view::npos) {
      if (!parse_gpio(rest.substr(last + 1), &gpio)) return fail("the GPIO after the device is 1 to 8");
      rest = rest.substr(0, last);
    }
    if (rest.empty()) return fail("name the HID device, as cm108:/dev/hidraw0 or cm108:/dev/hidraw0:3");
    keyer = std::make_unique<Cm108Keyer>(gpio);
    serial = false;
  } else {
    return fail("PTT is none, rts:DEVICE, dtr:DEVICE or cm108:/dev/hidrawN[:GPIO]");
  }
  std::string why;
  keyer->fd = host.open_device(std::string(rest), serial, &why);
  if (keyer->fd < 0) return fail(why);
  // Opening a serial line raises RTS and DTR: unkey before anything else.
  if (!keyer->key(host, false, &why)) {
    host.close_device(keyer->fd);
    return fail("cannot unkey " + std::string(rest) + ": " + why);
  }
  // From here the guard can release the line; without one the device is closed again and PTT is
  // refused, before anything has been keyed.
  const int guard = host.start_guard(keyer->fd, keyer->release());
  if (guard < 0) {
    host.close_device(keyer->fd);
    return fail("cannot start the process that releases PTT should the program die");
  }
  return std::make_unique<GuardedPtt>(host, std::move(keyer), timing, name, guard);
}

std::unique_ptr<Ptt> open_ptt(std::string_view spec, std::string* error) {
  return open_ptt_with(spec, real_ptt_host(), PttTiming{}, error);
}

}  // namespace radio
