// Datagrams from an AX.25-over-UDP peer, on loopback: each is either
// offered to the receive line (a good FCS and a length the line carries,
// checked with the tests' own FCS) or dropped under exactly one reason.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/frames/axudp_modem.h"
#include "radio/frames/hdlc_line.h"
#include "tests/support/hdlc_ref.h"

namespace {

constexpr std::uint16_t kStatusPort = 0x379;
constexpr pc::Clocks kPollClocks = 1193;  // the modem reads its socket once a millisecond

// A socket of our own that the modem's peer address names.
class Sender {
 public:
  Sender() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fuzz::check(fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "a loopback socket");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Sender() { close(fd_); }
  int port() const { return port_; }
  void send(int to_port, const std::uint8_t* data, std::size_t n) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(to_port));
    fuzz::check(sendto(fd_, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == static_cast<ssize_t>(n),
                "a datagram sent");
  }

 private:
  int fd_;
  int port_ = 0;
};

// A loopback UDP port free a moment ago.
int free_port() {
  const Sender probe;
  return probe.port();
}

// The modem on a free port, its peer our sender; a port taken meanwhile by
// someone else is given up for another.
std::unique_ptr<radio::AxudpModem> open_modem(int peer_port) {
  std::string why;
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto modem = radio::AxudpModem::open(std::to_string(free_port()) + ":127.0.0.1:" + std::to_string(peer_port), &why);
    if (modem) return modem;
  }
  fuzz::broken("the modem opens on a free port");
}

std::uint64_t dropped(const radio::AxudpCounts& c) { return c.bad_fcs + c.too_short + c.too_long + c.foreign; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sender sender;
  pc::boot_virtual();
  auto modem = open_modem(sender.port());
  pc::attach_port_device(modem.get());
  sender.send(modem->local_port(), data, size);
  const std::size_t queued_before = modem->queued();
  // The program looks at its lines now and then, interrupts on.
  // An offered frame waits in the queue or, the line being free, is
  // already playing: carrier (status bit 7 reads 0 while it is present).
  bool carrier = false;
  for (int i = 0; i < 100 && !carrier && modem->queued() == queued_before && dropped(modem->axudp_counts()) == 0; ++i) {
    pc::stall(kPollClocks);
    carrier = (pc::in(kStatusPort)&0x80) == 0;
    if (i >= 10) usleep(100);
  }
  pc::attach_port_device(nullptr);
  const bool offered = modem->queued() > queued_before || carrier;
  const std::vector<std::uint8_t> datagram(data, data + size);
  const bool good = size >= radio::kHdlcMinFrame && size <= radio::kHdlcMaxFrame && hdlc_ref::fcs_ok(datagram);
  const radio::AxudpCounts& c = modem->axudp_counts();
  fuzz::check(c.foreign == 0, "our own socket is the peer");
  fuzz::check(offered == good, "a good datagram is offered, a bad one is not");
  fuzz::check(dropped(c) == (good ? 0u : 1u), "a bad datagram dropped for one reason");
  if (!good) {
    const bool length_ok = size >= radio::kHdlcMinFrame && size <= radio::kHdlcMaxFrame;
    fuzz::check((c.bad_fcs == 1) == length_ok, "the reason given is the right one");
  }
  return 0;
}
