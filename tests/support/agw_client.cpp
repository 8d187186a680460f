// The AGW client: header layout, and a socket read without blocking for
// longer than the caller allows.
#include "tests/support/agw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace agw {
namespace {

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

void put_call(std::vector<std::uint8_t>& b, std::size_t at, const std::string& call) {
  // Ten bytes, NUL-terminated.
  for (std::size_t i = 0; i < 9 && i < call.size(); ++i) b[at + i] = static_cast<std::uint8_t>(call[i]);
}

std::string get_call(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::string s;
  for (std::size_t i = 0; i < 10 && b[at + i] != 0; ++i) s += static_cast<char>(b[at + i]);
  return s;
}

}  // namespace

// Header: port (4 bytes, low word), data kind (byte 4), reserved, PID
// (byte 6), reserved, CallFrom (8..17), CallTo (18..27), DataLen
// (28..31, little-endian), user (32..35).
std::vector<std::uint8_t> encode(const Frame& f) {
  std::vector<std::uint8_t> b(kHeaderSize, 0);
  b[0] = f.port;
  b[4] = static_cast<std::uint8_t>(f.kind);
  b[6] = f.pid;
  put_call(b, 8, f.from);
  put_call(b, 18, f.to);
  put_u32(b, 28, static_cast<std::uint32_t>(f.data.size()));
  b.insert(b.end(), f.data.begin(), f.data.end());
  return b;
}

bool decode(std::vector<std::uint8_t>& bytes, Frame* f) {
  if (bytes.size() < kHeaderSize) return false;
  const std::uint32_t len = get_u32(bytes, 28);
  if (bytes.size() < kHeaderSize + len) return false;
  f->port = bytes[0];
  f->kind = static_cast<char>(bytes[4]);
  f->pid = bytes[6];
  f->from = get_call(bytes, 8);
  f->to = get_call(bytes, 18);
  f->data.assign(bytes.begin() + kHeaderSize, bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + len));
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + len));
  return true;
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

bool Client::open(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool Client::send(const Frame& f) {
  const std::vector<std::uint8_t> b = encode(f);
  std::size_t done = 0;
  while (done < b.size()) {
    const ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Client::wait_for(const std::function<bool(const Frame&)>& test, double seconds, Frame* found) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    for (; seen_ < received_.size(); ++seen_) {
      if (test(received_[seen_])) {
        if (found) *found = received_[seen_];
        ++seen_;
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200))) != 1) continue;
    std::uint8_t buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    pending_.insert(pending_.end(), buf, buf + n);
    Frame f;
    while (decode(pending_, &f)) received_.push_back(f);
  }
}

}  // namespace agw
