// AX.25 frames in UDP datagrams (the encapsulation of RFC 1226 carried in
// UDP): the frame's bytes, then its FCS low byte first.
#include "radio/frames/axudp_modem.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/pc.h"
#include "radio/frames/net_address.h"

namespace radio {
namespace {

// Datagrams taken in one look, so that a flood cannot hold the program.
constexpr int kReadsPerPoll = 64;

bool is_loopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
  return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) != 0;
}

}  // namespace

std::unique_ptr<AxudpModem> AxudpModem::open(std::string_view text, std::string* why) {
  const std::string usage = "expected axudp:LISTEN_PORT:HOST:PORT[;accept=any]";
  std::string_view rest = text;
  bool accept_any = false;
  const std::size_t semi = rest.find(';');
  if (semi != std::string_view::npos) {
    if (rest.substr(semi + 1) != "accept=any") {
      *why = "unknown option '" + std::string(rest.substr(semi + 1)) + "' (" + usage + ")";
      return nullptr;
    }
    accept_any = true;
    rest = rest.substr(0, semi);
  }
  const std::size_t colon = rest.find(':');
  std::string listen, host, port;
  if (colon == std::string_view::npos || !port_parse(rest.substr(0, colon), &listen) ||
      !host_port_split(rest.substr(colon + 1), &host, &port)) {
    *why = usage;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *why = host + ": " + gai_strerror(rc);
    return nullptr;
  }
  std::unique_ptr<AxudpModem> m(new AxudpModem);
  std::memcpy(&m->peer_, found->ai_addr, found->ai_addrlen);
  m->peer_len_ = found->ai_addrlen;
  freeaddrinfo(found);
  m->accept_any_ = accept_any;
  m->label_ = "axudp:" + std::string(text);

  const int family = m->peer_.ss_family;
  m->fd_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m->fd_ < 0) {
    *why = std::string("cannot make a UDP socket: ") + std::strerror(errno);
    return nullptr;
  }
  // A peer on this host is reached over loopback, and nothing else need
  // hear us; any other peer over whatever interface leads to it.
  const bool local = is_loopback(m->peer_);
  sockaddr_storage me{};
  socklen_t me_len = 0;
  const auto listen_port = static_cast<std::uint16_t>(std::stoi(listen));
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(me);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(listen_port);
    v4.sin_addr.s_addr = htonl(local ? INADDR_LOOPBACK : INADDR_ANY);
    me_len = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(me);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(listen_port);
    v6.sin6_addr = local ? in6addr_loopback : in6addr_any;
    me_len = sizeof v6;
  }
  if (bind(m->fd_, reinterpret_cast<sockaddr*>(&me), me_len) != 0) {
    *why = "cannot listen on UDP port " + listen + ": " + std::strerror(errno);
    return nullptr;
  }
  return m;
}

AxudpModem::~AxudpModem() {
  if (fd_ >= 0) close(fd_);
  pc::device_message(counts_line());
}

int AxudpModem::local_port() const {
  sockaddr_storage me{};
  socklen_t len = sizeof me;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len) != 0) return -1;
  return me.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(me).sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6&>(me).sin6_port);
}

void AxudpModem::wake_fds(std::vector<int>& fds) const {
  FrameModem::wake_fds(fds);
  if (fd_ >= 0) fds.push_back(fd_);
}

std::string AxudpModem::counts_line() const {
  return label_ + ": frames sent " + std::to_string(counts_.sent.load()) + ", received " +
         std::to_string(counts_.received.load()) + ", dropped " + std::to_string(counts_.dropped.load()) +
         " (bad FCS " + std::to_string(axudp_.bad_fcs) + ", too short " + std::to_string(axudp_.too_short) +
         ", too long " + std::to_string(axudp_.too_long) + ", foreign " + std::to_string(axudp_.foreign) +
         ", send errors " + std::to_string(axudp_.send_errors) + "), queue overflows " +
         std::to_string(counts_.overflows.load());
}

bool AxudpModem::from_peer(const sockaddr_storage& from) const {
  if (from.ss_family != peer_.ss_family) return false;
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in&>(peer_);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
  const auto& b = reinterpret_cast<const sockaddr_in6&>(peer_);
  return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

std::size_t AxudpModem::burst_sent(std::vector<Frame>& frames, int /*lead_flags*/) {
  std::size_t handed = 0;
  for (const Frame& f : frames) {
    const ssize_t n = sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&peer_), peer_len_);
    if (n == static_cast<ssize_t>(f.size())) {
      counts_.sent.fetch_add(1);
      send_failing_ = false;
      handed += f.size();
      continue;
    }
    ++axudp_.send_errors;
    counts_.dropped.fetch_add(1);
    if (!send_failing_) {
      send_failing_ = true;
      pc::device_message(label_ + ": cannot send (" + std::strerror(n < 0 ? errno : EMSGSIZE) + ")");
    }
  }
  return handed;
}

void AxudpModem::poll(pc::Clocks /*t*/) {
  std::uint8_t buf[2048];
  for (int i = 0; i < kReadsPerPoll; ++i) {
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) return;  // nothing more now (or an ICMP report of the peer's absence)
    const auto len = static_cast<std::size_t>(n);
    std::uint64_t* reason = nullptr;
    if (!accept_any_ && !from_peer(from)) {
      reason = &axudp_.foreign;
    } else if (len < kHdlcMinFrame) {
      reason = &axudp_.too_short;
    } else if (len > kHdlcMaxFrame) {
      reason = &axudp_.too_long;
    } else {
      Frame f(buf, buf + len);
      if (!hdlc_fcs_ok(f)) {
        reason = &axudp_.bad_fcs;
      } else {
        f.resize(len - 2);  // the burst gets a fresh one
        if (offer(std::move(f))) continue;
      }
    }
    if (reason) ++*reason;
    counts_.dropped.fetch_add(1);
  }
}

}  // namespace radio
