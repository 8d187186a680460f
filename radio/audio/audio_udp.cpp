// UDP audio: bound sockets read by a thread of the source's own, and a
// connected socket fed a datagram every 20 ms by a thread of the sink's own.
#include "radio/audio/audio_udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/port_device.h"
#include "radio/audio/audio_play_queue.h"

namespace radio {
namespace {

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct HostPort {
  std::string host;  // brackets removed; empty: none given
  std::string port;
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_port(std::string_view s) {
  if (!all_digits(s) || s.size() > 5) return false;
  const long v = std::strtol(std::string(s).c_str(), nullptr, 10);
  return v >= 1 && v <= 65535;
}

// "PORT", "HOST:PORT" or "[V6]:PORT". False with the reason.
bool split_host_port(std::string_view where, bool host_required, HostPort* out, std::string* why) {
  std::string_view host, port;
  if (!where.empty() && where.front() == '[') {
    const std::size_t close_at = where.find(']');
    if (close_at == std::string_view::npos || close_at + 1 >= where.size() || where[close_at + 1] != ':') {
      *why = "an IPv6 address is written in brackets followed by :PORT, as [::1]:7355";
      return false;
    }
    host = where.substr(1, close_at - 1);
    port = where.substr(close_at + 2);
    if (host.empty()) {
      *why = "empty address in brackets";
      return false;
    }
  } else {
    const std::size_t colon = where.rfind(':');
    if (colon == std::string_view::npos) {
      port = where;
    } else {
      host = where.substr(0, colon);
      port = where.substr(colon + 1);
      if (host.find(':') != std::string_view::npos) {
        *why = "an IPv6 address goes in brackets, as [::1]:7355";
        return false;
      }
      if (host.empty()) {
        *why = "no host before ':'";
        return false;
      }
    }
  }
  if (host_required && host.empty()) {
    *why = "expected HOST:PORT";
    return false;
  }
  if (!valid_port(port)) {
    *why = "'" + std::string(port) + "' is not a port number (1 to 65535)";
    return false;
  }
  out->host = std::string(host);
  out->port = std::string(port);
  return true;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

float to_float(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }

std::int16_t to_s16(float v) {
  if (!(v == v)) return 0;  // NaN
  const float scaled = std::nearbyint(v * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Where a source listens: one address each socket.
struct ListenAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
  bool optional = false;  // ::1 on a host without IPv6
};

Fd bound_socket(const sockaddr* addr, socklen_t len, std::string* why);

// A socket for each address; false with the reason.
bool bind_all(const std::vector<ListenAddress>& where, std::vector<Fd>* sockets, std::string* why) {
  sockets->clear();
  for (const ListenAddress& a : where) {
    std::string reason;
    Fd s = bound_socket(reinterpret_cast<const sockaddr*>(&a.addr), a.len, &reason);
    if (s.get() >= 0) {
      sockets->push_back(std::move(s));
    } else if (!a.optional) {
      *why = reason;
      sockets->clear();
      return false;
    }
  }
  return true;
}

// A thread of the source's own takes the datagrams as they come and
// queues their samples, so that reading is cheap enough for every pass of
// the modem and the wake descriptor is readable exactly while samples wait.
// Should receiving fail, the user is told, the sockets are made afresh once
// a second until that works, and the user is told again.
class UdpSource final : public AudioSource {
 public:
  static constexpr int kPauseMs = 20;
  static constexpr int kRetryMs = 1000;

  UdpSource(std::vector<ListenAddress> where, std::vector<Fd> sockets, Fd wake, Fd stop, int rate, std::string name)
      : where_(std::move(where)),
        sockets_(std::move(sockets)),
        wake_(std::move(wake)),
        stop_(std::move(stop)),
        rate_(rate),
        name_(std::move(name)),
        capacity_(2 * static_cast<std::size_t>(rate)),
        wake_at_(audio_wake_samples(rate)) {
    thread_ = std::thread([this] { run(); });
  }
  ~UdpSource() override {
    const std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }
  int rate() const override { return rate_; }
  bool live() const override { return true; }
  bool ended() const override { return false; }
  int wake_fd() const override { return wake_.get(); }
  bool lost() const override { return lost_.load(); }
  std::uint64_t faults() const override { return faults_.load(); }

  std::size_t read(float* out, std::size_t max) override {
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t n = std::min(max, queue_.size());
    std::copy_n(queue_.begin(), n, out);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    if (queue_.size() < wake_at_ && signalled_) {
      std::uint64_t count;
      (void)!::read(wake_.get(), &count, sizeof count);
      signalled_ = false;
    }
    return n;
  }

 private:
  // True when the thread is to end.
  bool stopping(int wait_ms) {
    pollfd stop{stop_.get(), POLLIN, 0};
    return poll(&stop, 1, wait_ms) != 0;
  }

  void run() {
    for (;;) {
      const std::string why = receive();
      if (why.empty()) return;  // asked to stop
      lost_ = true;
      faults_.fetch_add(1);
      pc::device_message("audio input " + name_ + ": cannot receive (" + why + "); retrying");
      sockets_.clear();
      std::string again;
      do {
        if (stopping(kRetryMs)) return;
      } while (!bind_all(where_, &sockets_, &again));
      lost_ = false;
      pc::device_message("audio input " + name_ + ": receiving again");
    }
  }

  // Takes datagrams until asked to stop (""), or until receiving fails:
  // the reason.
  std::string receive() {
    std::vector<pollfd> watch;
    for (const Fd& s : sockets_) watch.push_back({s.get(), POLLIN, 0});
    watch.push_back({stop_.get(), POLLIN, 0});
    std::vector<std::uint8_t> datagram(65536);
    std::vector<float> samples;
    for (;;) {
      if (poll(watch.data(), watch.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return std::strerror(errno);
      }
      if (watch.back().revents != 0) return "";
      for (std::size_t i = 0; i + 1 < watch.size(); ++i) {
        if ((watch[i].revents & POLLNVAL) != 0) return "the socket is gone";
        if (watch[i].revents == 0) continue;
        // Everything that waits, then a pause: senders send every 10 ms
        // or so, and waking for each would cost more than the samples.
        for (;;) {
          const ssize_t n = recv(watch[i].fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // nothing more
          if (n < 0 && errno == ECONNREFUSED) break;                      // an ICMP error report
          if (n < 0) return std::strerror(errno);
          decode(datagram.data(), static_cast<std::size_t>(n), samples);
          push(samples);
        }
      }
      if (stopping(kPauseMs)) return "";
    }
  }

  // The datagrams are one byte stream: an odd byte waits for the next.
  void decode(const std::uint8_t* bytes, std::size_t n, std::vector<float>& samples) {
    samples.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (!have_odd_) {
        odd_ = bytes[i];
        have_odd_ = true;
        continue;
      }
      const auto v = static_cast<std::uint16_t>(odd_ | (bytes[i] << 8));
      samples.push_back(to_float(static_cast<std::int16_t>(v)));
      have_odd_ = false;
    }
  }

  void push(const std::vector<float>& samples) {
    if (samples.empty()) return;
    std::lock_guard<std::mutex> hold(lock_);
    queue_.insert(queue_.end(), samples.begin(), samples.end());
    // A reader two seconds behind hears the newest: the oldest go, as a
    // sound card overruns.
    if (queue_.size() > capacity_) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - capacity_));
    }
    if (queue_.size() >= wake_at_ && !signalled_) {
      const std::uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
      signalled_ = true;
    }
  }

  std::vector<ListenAddress> where_;
  std::vector<Fd> sockets_;  // the thread's own once it runs
  Fd wake_;                  // eventfd: readable while samples wait
  Fd stop_;                  // eventfd: the thread ends
  int rate_;
  std::string name_;
  std::size_t capacity_;
  std::size_t wake_at_;
  std::mutex lock_;
  std::deque<float> queue_;
  bool signalled_ = false;  // the wake descriptor was written and not yet read
  std::uint8_t odd_ = 0;
  bool have_odd_ = false;
  std::atomic<bool> lost_{false};
  std::atomic<std::uint64_t> faults_{0};
  std::thread thread_;
};

class UdpSink final : public AudioSink {
 public:
  // 100 ms: a loaded host keeps a process waiting that long now and then.
  static constexpr std::size_t kCushion = 5;

  UdpSink(Fd socket, int rate)
      : socket_(std::move(socket)), rate_(rate), queue_(udp_samples_per_datagram(rate), kCushion) {
    thread_ = std::thread([this] { run(); });
  }
  ~UdpSink() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int rate() const override { return rate_; }
  bool live() const override { return true; }
  void write(const float* samples, std::size_t n) override { queue_.write(samples, n); }
  void flush() override {}

 private:
  // A datagram every period on the host clock, each due at its place in
  // the stream, so that a late wake-up is made up and the rate holds.
  void run() {
    const std::size_t period = queue_.period();
    std::vector<float> chunk;
    std::vector<std::uint8_t> buf(2 * period);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
      // Two datagrams a wake-up: half the wake-ups of a datagram each.
      const auto due =
          start + std::chrono::nanoseconds((sent + period) * 1000000000ull / static_cast<std::uint64_t>(rate_));
      if (wake_.wait_until(hold, due, [this] { return stop_; })) break;
      hold.unlock();
      for (int twice = 0; twice < 2; ++twice) {
        if (!queue_.take(chunk)) chunk.clear();
        // A period is always whole: what the station had not yet written
        // goes out as silence, and the stream keeps its rate.
        chunk.resize(period, 0.0f);
        for (std::size_t i = 0; i < period; ++i) {
          const auto v = static_cast<std::uint16_t>(to_s16(chunk[i]));
          buf[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
          buf[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        // A listener that is not there yet, or a full buffer: the samples
        // are lost, as they would be on the air.
        (void)send(socket_.get(), buf.data(), buf.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        sent += period;
      }
      // Far behind (the process was stopped): start afresh from now.
      const auto now = std::chrono::steady_clock::now();
      const auto at = start + std::chrono::nanoseconds(sent * 1000000000ull / static_cast<std::uint64_t>(rate_));
      if (now - at > std::chrono::milliseconds(200)) {
        sent = static_cast<std::uint64_t>(std::chrono::duration<double>(now - start).count() * rate_);
      }
      hold.lock();
    }
  }

  Fd socket_;
  int rate_;
  PlayQueue queue_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

Fd bound_socket(const sockaddr* addr, socklen_t len, std::string* why) {
  Fd s(socket(addr->sa_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.get() < 0) {
    *why = errno_text("cannot make a UDP socket");
    return Fd();
  }
  if (addr->sa_family == AF_INET6) {
    const int on = 1;
    setsockopt(s.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  // Room for a second or so of audio while the program is busy.
  const int want = 1 << 20;
  setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
  if (bind(s.get(), addr, len) != 0) {
    *why = errno_text("cannot listen there");
    return Fd();
  }
  return s;
}

bool valid_rate(int rate, std::string* why) {
  if (rate >= 1000 && rate <= 384000) return true;
  *why = "the rate " + std::to_string(rate) + " Hz is out of range";
  return false;
}

}  // namespace

std::unique_ptr<AudioSource> open_udp_source(std::string_view where, int rate, std::string* error) {
  std::string why;
  HostPort hp;
  auto fail = [&](const std::string& reason) {
    *error = reason;
    return nullptr;
  };
  if (!valid_rate(rate, &why)) return fail(why);
  if (!split_host_port(where, false, &hp, &why)) return fail(why);
  const auto port = static_cast<std::uint16_t>(std::stoi(hp.port));
  std::vector<ListenAddress> addresses;
  if (hp.host.empty()) {
    ListenAddress a4;
    auto& v4 = reinterpret_cast<sockaddr_in&>(a4.addr);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a4.len = sizeof v4;
    addresses.push_back(a4);
    ListenAddress a6;
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a6.addr);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    a6.len = sizeof v6;
    a6.optional = true;  // a host without IPv6 still listens on 127.0.0.1
    addresses.push_back(a6);
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found) != 0 || found == nullptr ||
        found->ai_addrlen > sizeof(sockaddr_storage)) {
      if (found != nullptr) freeaddrinfo(found);
      return fail("'" + hp.host + "' is not an address to listen on");
    }
    ListenAddress a;
    std::memcpy(&a.addr, found->ai_addr, found->ai_addrlen);
    a.len = found->ai_addrlen;
    freeaddrinfo(found);
    addresses.push_back(a);
  }
  std::vector<Fd> sockets;
  if (!bind_all(addresses, &sockets, &why)) return fail(why);
  Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  Fd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0 || stop.get() < 0) return fail(errno_text("no event descriptor"));
  return std::make_unique<UdpSource>(std::move(addresses), std::move(sockets), std::move(wake), std::move(stop), rate,
                                     "udp:" + std::string(where));
}

std::unique_ptr<AudioSink> open_udp_sink(std::string_view where, int rate, std::string* error) {
  std::string why;
  HostPort hp;
  auto fail = [&](const std::string& reason) {
    *error = reason;
    return nullptr;
  };
  if (!valid_rate(rate, &why)) return fail(why);
  if (!split_host_port(where, true, &hp, &why)) return fail(why);
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) return fail("cannot find host '" + hp.host + "': " + gai_strerror(rc));
  std::string last = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Fd s(socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.get() < 0 || connect(s.get(), a->ai_addr, a->ai_addrlen) != 0) {
      last = errno_text("cannot send there");
      continue;
    }
    freeaddrinfo(found);
    return std::make_unique<UdpSink>(std::move(s), rate);
  }
  freeaddrinfo(found);
  return fail(last);
}

}  // namespace radio
