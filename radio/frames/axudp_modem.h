// AX.25 over UDP: one frame with its FCS in one datagram, to and from one
// peer, as AX.25 routers and the Linux AX.25 tools carry it.
//
//   std::string why;
//   auto link = radio::AxudpModem::open("10093:127.0.0.1:10094", &why);
//   auto open_door = radio::AxudpModem::open("10093:[::1]:10094;accept=any", &why);
//
// Good frames of a burst leave when PTT drops; datagrams that fail their
// FCS, are too short or too long for an AX.25 frame, or come from another
// address than the peer (unless accept=any) are dropped and counted. The
// socket is read only by the program's thread, with interrupts on; it also
// wakes the idle key wait.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <string_view>

#include "radio/frames/frame_modem.h"

namespace radio {

struct AxudpCounts {
  std::uint64_t bad_fcs = 0, too_short = 0, too_long = 0, foreign = 0, send_errors = 0;
};

class AxudpModem final : public FrameModem {
 public:
  // "LISTEN_PORT:HOST:PORT[;accept=any]". nullptr with the reason in *why.
  static std::unique_ptr<AxudpModem> open(std::string_view text, std::string* why);
  ~AxudpModem() override;

  void wake_fds(std::vector<int>& fds) const override;
  std::string counts_line() const override;
  const AxudpCounts& axudp_counts() const { return axudp_; }
  // The port the socket listens on.
  int local_port() const;

 protected:
  std::size_t burst_sent(std::vector<Frame>& frames, int lead_flags) override;
  void poll(pc::Clocks t) override;

 private:
  AxudpModem() = default;
  bool from_peer(const sockaddr_storage& from) const;

  int fd_ = -1;
  sockaddr_storage peer_{};
  socklen_t peer_len_ = 0;
  bool accept_any_ = false;
  bool send_failing_ = false;
  AxudpCounts axudp_;
};

}  // namespace radio
