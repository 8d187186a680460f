// A KISS TNC behind the emulated lines, on TCP or a serial line:
//
//   std::string why;
//   auto tnc = radio::KissModem::open("tcp:[::1]:8001", &why);
//   auto usb = radio::KissModem::open("serial:/dev/ttyUSB0@9600", &why);
//
// Each good frame of a burst goes to the TNC as a KISS data frame on port 0
// when PTT drops, after a TXDELAY command whenever the burst's leading
// flags give a value the TNC has not been sent on this connection. Frames
// from the TNC are played onto the receive line. A thread of its own talks
// to the TNC: a TNC that cannot be reached, goes away or sends a broken
// stream is retried, counted and told to the user, and the program never
// waits for it.
#pragma once
#include <termios.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "radio/frames/frame_modem.h"
#include "radio/frames/kiss_codec.h"

namespace radio {

struct KissTarget {
  bool tcp = true;
  std::string host, port;  // tcp (host without brackets)
  std::string device;      // serial
  speed_t speed = B9600;
  unsigned baud = 9600;
};

// "tcp:HOST:PORT" (an IPv6 host in brackets) or "serial:DEVICE[@BAUD]".
// False with the reason in *why.
bool kiss_parse_target(std::string_view text, KissTarget* target, std::string* why);

// Retry pace for a TNC that is not there.
inline constexpr int kKissRetryMs = 1000;

class KissModem final : public FrameModem {
 public:
  static std::unique_ptr<KissModem> open(std::string_view text, std::string* why, int retry_ms = kKissRetryMs);
  ~KissModem() override;

  std::string counts_line() const override;
  std::uint64_t kiss_errors() const { return kiss_errors_.load(); }
  bool connected() const { return connected_.load(); }

 protected:
  std::size_t burst_sent(std::vector<Frame>& frames, int lead_flags) override;
  // The TXDELAY this modem sends the TNC.
  std::uint32_t txdelay_ms(int lead_flags) const override;

 private:
  KissModem() = default;
  void run();
  // A descriptor talking to the TNC, or -1 with the reason.
  int connect_once(std::string* why);
  int connect_tcp(std::string* why);
  // Talks to the TNC until the connection is lost (returns why) or the
  // modem stops ("").
  struct Session;
  std::string session(int fd);
  void take_outbox(Session& s);
  bool read_tnc(int fd, Session& s, std::string* lost);  // false: lost, and why
  // Waits `ms`, handing over meanwhile what the last connection received;
  // true when the modem stops.
  bool wait_stop(int ms);
  void offer_held();

  KissTarget target_;
  int retry_ms_ = kKissRetryMs;
  int stop_fd_ = -1;  // eventfd: the modem goes
  int send_fd_ = -1;  // eventfd: frames wait in the outbox
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::atomic<std::uint64_t> kiss_errors_{0};
  std::mutex out_lock_;
  struct Outgoing {
    std::uint8_t txdelay;  // KISS units wanted before this frame
    Frame frame;           // AX.25 bytes, no FCS
  };
  std::vector<Outgoing> outbox_;
  // Decoded, waiting for room in the receive queue; outlives a connection
  // (the thread's alone).
  std::deque<Frame> held_;
  std::thread thread_;
};

}  // namespace radio
