#include "tests/support/udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace udp_relay {
namespace {

int loopback_socket(int* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0) return -1;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int free_port() {
  int port = 0;
  const int fd = loopback_socket(&port);
  if (fd < 0) return -1;
  close(fd);
  return port;
}

Relay::Relay(Rule rule) : rule_(std::move(rule)) {
  side_[0] = loopback_socket(&port_[0]);
  side_[1] = loopback_socket(&port_[1]);
  stop_ = eventfd(0, EFD_CLOEXEC);
}

Relay::~Relay() {
  const std::uint64_t one = 1;
  if (stop_ >= 0) (void)!write(stop_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  for (int fd : {side_[0], side_[1], stop_}) {
    if (fd >= 0) close(fd);
  }
}

void Relay::start(int station0_listens, int station1_listens) {
  to_[1] = station0_listens;  // what station 1 sends goes out of side 0
  to_[0] = station1_listens;
  thread_ = std::thread([this] { run(); });
}

void Relay::forward(int from, const Bytes& datagram) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(to_[from]));
  (void)sendto(side_[1 - from], datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ++passed_[from];
}

void Relay::run() {
  struct Held {
    Bytes bytes;
    std::chrono::steady_clock::time_point since;
    bool full = false;
  } held[2];
  std::uint8_t buf[2048];
  for (;;) {
    pollfd p[3] = {{side_[0], POLLIN, 0}, {side_[1], POLLIN, 0}, {stop_, POLLIN, 0}};
    (void)poll(p, 3, 50);
    if (p[2].revents) return;
    for (int from = 0; from < 2; ++from) {
      Held& h = held[from];
      if (h.full && std::chrono::steady_clock::now() - h.since > std::chrono::seconds(10)) {
        forward(from, h.bytes);  // nothing came to overtake it
        h.full = false;
      }
      if (!(p[from].revents & POLLIN)) continue;
      const ssize_t n = recv(side_[from], buf, sizeof buf, 0);
      if (n < 0) continue;
      ++heard_[from];
      Bytes b(buf, buf + n);
      const Fate fate = rule_(from, b);
      if (fate == Fate::lose) {
        ++lost_[from];
      } else if (fate == Fate::hold && !h.full) {
        h = {b, std::chrono::steady_clock::now(), true};
      } else {
        forward(from, b);
        if (h.full) {  // the held one goes after the one that overtook it
          forward(from, h.bytes);
          h.full = false;
          ++swapped_[from];
        }
      }
    }
  }
}

}  // namespace udp_relay
