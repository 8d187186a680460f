// The KISS TNC: the target's form, and the thread that keeps a connection
// to the TNC, retrying it whenever it is not there.
#include "radio/frames/kiss_modem.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "pc/pc.h"
#include "radio/frames/net_address.h"

namespace radio {
namespace {

// Keeps a link to a KISS TNC on a thread of its own, so that the emulated side does not wait for
// it. open() parses the target and starts run(), which connects, stays in session() until the link
// is lost, then pauses and tries again. Outgoing bursts pass through outbox_ under out_lock_, with
// send_fd_ waking the thread to encode and write them. Incoming bytes are decoded and offered to
// the receive queue, and what it refuses waits in held_, which outlives a connection. stop_fd_
// ends the waits in poll when the modem is destroyed.
struct BaudRow {
  unsigned baud;
  speed_t speed;
};
constexpr BaudRow kBauds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

constexpr int kConnectTimeoutMs = 5000;
// Bytes waiting for a TNC that does not read: beyond this, frames are dropped.
constexpr std::size_t kPendingMax = 65536;
// No descriptor in the poll sets reports room in the receive queue, so while frames are held the
// thread wakes at this pace to offer them again.
constexpr int kHeldRetryMs = 10;

std::string errno_text(int e) { return std::strerror(e); }

// An eventfd adds up what is written to it, so several signals before the thread wakes become one
// wake-up, and a single read in drain_fd() clears them all.
void signal_fd(int fd) {
  const std::uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

void drain_fd(int fd) {
  std::uint64_t n = 0;
  (void)!read(fd, &n, sizeof n);
}

int open_serial(const KissTarget& target, std::string* why) {
  // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the line from becoming
  // the program's controlling terminal.
  const int fd = ::open(target.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = target.device + ": " + errno_text(errno);
    return -1;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    *why = target.device + ": not a serial line (" + errno_text(errno) + ")";
    close(fd);
    return -1;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // At least one byte per read: with VMIN and VTIME both 0 an idle line could return 0, which
  // read_tnc() takes as a hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, target.speed);
  cfsetospeed(&tio, target.speed);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    *why = target.device + ": cannot set " + std::to_string(target.baud) + " baud raw (" + errno_text(errno) + ")";
    close(fd);
    return -1;
  }
  // Input that arrived before the line was raw and at the right speed is thrown away, so it does
  // not reach the decoder.
  tcflush(fd, TCIFLUSH);
  return fd;
}

int connect_address(const addrinfo& a, int stop_fd, std::string* why) {
  const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) {
    *why = errno_text(errno);
    return -1;
  }
  int err = 0;
  if (connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
      const int n = ::poll(p, 2, kConnectTimeoutMs);
      // No event on the socket means the time ran out (n is 0), the stop descriptor fired or poll
      // failed. The last two share EINTR, which just has to be non-zero so that the socket is
      // closed below.
      if (n <= 0 || !(p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
        err = n == 0 ? ETIMEDOUT : EINTR;
      } else {
        // A writable socket only says that the connect has finished; SO_ERROR tells whether it
        // succeeded, and 0 leaves err clear.
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
  }
  if (err != 0) {
    *why = errno_text(err);
    close(fd);
    return -1;
  }
  // KISS frames are small, so Nagle's algorithm is turned off to keep them from being held back
  // for an acknowledgement.
  const int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool kiss_parse_target(std::string_view text, KissTarget* target, std::string* why) {
  // Filled in locally and copied out at the end, so a failed parse leaves *target as it was.
  KissTarget t;
  if (text.substr(0, 4) == "tcp:") {
    if (!host_port_split(text.substr(4), &t.host, &t.port)) {
      *why = "expected kiss:tcp:HOST:PORT (an IPv6 host in brackets), PORT 1 to 65535";
      return false;
    }
    t.tcp = true;
  } else if (text.substr(0, 7) == "serial:") {
    std::string_view dev = text.substr(7);
    // The last '@' splits off the speed, so a device path may hold one itself if a speed follows:
    // /dev/x@y@9600 is device /dev/x@y at 9600 baud.
    const std::size_t at = dev.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view b = dev.substr(at + 1);
      bool found = false;
      for (const BaudRow& row : kBauds) {
        if (b == std::to_string(row.baud)) {
          t.baud = row.baud;
          t.speed = row.speed;
          found = true;
        }
      }
      if (!found) {
        *why = "baud rate '" + std::string(b) + "' is not one of 1200 2400 4800 9600 19200 38400 57600 115200 230400";
        return false;
      }
      dev = dev.substr(0, at);
    }
    if (dev.empty()) {
      *why = "expected kiss:serial:DEVICE[@BAUD]";
      return false;
    }
    t.tcp = false;
    t.device = std::string(dev);
  } else {
    *why = "expected kiss:tcp:HOST:PORT or kiss:serial:DEVICE[@BAUD]";
    return false;
  }
  *target = t;
  return true;
}

std::unique_ptr<KissModem> KissModem::open(std::string_view text, std::string* why, int retry_ms) {
  KissTarget target;
  if (!kiss_parse_target(text, &target, why)) return nullptr;
  std::unique_ptr<KissModem> m(new KissModem);
  m->target_ = target;
  m->label_ = "kiss:" + std::string(text);
  m->retry_ms_ = retry_ms;
  m->stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m->send_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m->stop_fd_ < 0 || m->send_fd_ < 0) {
    *why = "cannot make an event descriptor: " + errno_text(errno);
    return nullptr;
  }
  // Started last, since run() reads the target, label, retry time and descriptors set above. The
  // plain pointer stays good because the destructor joins the thread.
  m->thread_ = std::thread([p = m.get()] { p->run(); });
  return m;
}

KissModem::~KissModem() {
  // The flag is set before the signal so that the woken thread sees it. The descriptors are closed
  // after the join, as the thread polls them until then, and the counts then include the held
  // frames run() gave up.
  stopping_.store(true);
  if (stop_fd_ >= 0) signal_fd(stop_fd_);
  if (thread_.joinable()) thread_.join();
  if (stop_fd_ >= 0) close(stop_fd_);
  if (send_fd_ >= 0) close(send_fd_);
  pc::device_message(counts_line());
}

std::string KissModem::counts_line() const {
  return label_ + ": frames sent " + std::to_string(counts_.sent.load()) + ", received " +
         std::to_string(counts_.received.load()) + ", dropped " + std::to_string(counts_.dropped.load()) +
         ", KISS errors " + std::to_string(kiss_errors_.load()) + ", queue overflows " +
         std::to_string(counts_.overflows.load());
}

// Returns the bytes handed over with their FCS counted: frames of 20 and 200 bytes give 22 + 202 =
// 224. Each frame must hold at least its two FCS bytes, or the unsigned size would wrap in the
// resize.
std::size_t KissModem::burst_sent(std::vector<Frame>& frames, int lead_flags) {
  if (frames.empty()) return 0;
  if (!connected_.load()) {  // nobody to hand them to: the link layer retries
    counts_.dropped.fetch_add(frames.size());
    return 0;
  }
  const std::uint8_t units = kiss_txdelay_units(lead_flags);
  std::size_t handed = 0;
  {
    std::lock_guard<std::mutex> hold(out_lock_);
    for (Frame& f : frames) {
      handed += f.size();
      f.resize(f.size() - 2);  // the TNC makes its own FCS
      outbox_.push_back({units, std::move(f)});
    }
  }
  signal_fd(send_fd_);
  return handed;
}

std::uint32_t KissModem::txdelay_ms(int lead_flags) const { return kiss_txdelay_units(lead_flags) * 10u; }

bool KissModem::wait_stop(int ms) {
  // The deadline is fixed once, so the short waits for held frames do not stretch the pause. A
  // passed deadline leaves the loop before poll, where a negative time would wait without end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    offer_held();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || stopping_.load()) break;
    pollfd p{stop_fd_, POLLIN, 0};
    (void)::poll(&p, 1, held_.empty() ? static_cast<int>(left) : std::min(static_cast<int>(left), kHeldRetryMs));
  }
  return stopping_.load();
}

void KissModem::offer_held() {
  while (!held_.empty() && offer(held_.front())) held_.pop_front();
}

int KissModem::connect_once(std::string* why) { return target_.tcp ? connect_tcp(why) : open_serial(target_, why); }

int KissModem::connect_tcp(std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(target_.host.c_str(), target_.port.c_str(), &hints, &found);
  if (rc != 0) {
    *why = target_.host + ": " + gai_strerror(rc);
    return -1;
  }
  int result = -1;
  *why = "no address";
  // Addresses are tried in the resolver's order until one connects, each with its own timeout;
  // *why ends up with the reason of the last one that failed.
  for (addrinfo* a = found; a && result < 0 && !stopping_.load(); a = a->ai_next)
    result = connect_address(*a, stop_fd_, why);
  freeaddrinfo(found);
  return result;
}

void KissModem::run() {
  // One message per outage: set after the first failure or a loss, it silences further retries and
  // lets the next success be announced.
  bool down_told = false;
  while (!stopping_.load()) {
    std::string why;
    const int fd = connect_once(&why);
    if (fd < 0) {
      if (stopping_.load()) break;
      if (!down_told) {
        pc::device_message(label_ + ": TNC not reachable (" + why + "); retrying");
        down_told = true;
      }
      if (wait_stop(retry_ms_)) break;
      continue;
    }
    if (down_told) pc::device_message(label_ + ": TNC connected");
    down_told = false;
    connected_.store(true);
    const std::string lost = session(fd);
    // Cleared before the outbox is emptied, so that burst_sent() already turns away bursts that
    // come from here on.
    connected_.store(false);
    close(fd);
    {
      // What the lost connection did not take is not sent later, out of time.
      std::lock_guard<std::mutex> hold(out_lock_);
      counts_.dropped.fetch_add(outbox_.size());
      outbox_.clear();
    }
    if (stopping_.load()) break;
    pc::device_message(label_ + ": TNC lost (" + lost + "); retrying");
    down_told = true;
    if (wait_stop(retry_ms_)) break;
  }
  counts_.dropped.fetch_add(held_.size());  // never delivered
  held_.clear();
}

// One connection's state: what came from the TNC and what goes to it.
struct KissModem::Session {
  explicit Session(std::deque<Frame>& h) : held(h) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  KissDecoder decoder;
  // The decoder counts from zero on each connection, so only the growth since the last read is
  // added to the modem's total.
  std::uint64_t errors_seen = 0;
  std::deque<Frame>& held;  // what was received is kept when the connection goes
  Frame pending;            // bytes for the TNC
  std::size_t pending_at = 0;
  int txdelay_sent = -1;  // a new connection is told again
  std::uint8_t buf[4096];
};

std::string KissModem::session(int fd) {
  Session s(held_);
  for (;;) {
    offer_held();
    // While frames wait the TNC is not read, but its going is still seen.
    pollfd p[3] = {{fd, POLLRDHUP, 0}, {stop_fd_, POLLIN, 0}, {send_fd_, POLLIN, 0}};
    if (s.held.empty()) p[0].events |= POLLIN;
    // Asked for only while bytes wait: an idle connection is nearly always writable, and poll
    // would return at once in a busy loop.
    if (s.pending_at < s.pending.size()) p[0].events |= POLLOUT;
    const int n = ::poll(p, 3, s.held.empty() ? -1 : kHeldRetryMs);
    if (n < 0 && errno != EINTR) return "poll: " + errno_text(errno);
    if (stopping_.load()) return "";
    if (p[2].revents & POLLIN) take_outbox(s);
    if (p[0].revents & POLLOUT) {
      const ssize_t w = write(fd, s.pending.data() + s.pending_at, s.pending.size() - s.pending_at);
      if (w > 0) {
        s.pending_at += static_cast<std::size_t>(w);
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        return errno_text(errno);
      }
    }
    if (p[0].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
      // Gone: what it sent before going is read to its end and kept.
      if (!s.held.empty() && !(p[0].revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
      std::string lost;
      if (!read_tnc(fd, s, &lost)) return lost;
    }
  }
}

void KissModem::take_outbox(Session& s) {
  // Drained before the swap: a burst queued in between signals again and costs at most an empty
  // wake-up. The other way round, its signal could be cleared with its frames still in the outbox.
  drain_fd(send_fd_);
  std::vector<Outgoing> out;
  {
    std::lock_guard<std::mutex> hold(out_lock_);
    out.swap(outbox_);
  }
  if (s.pending_at == s.pending.size()) {
    s.pending.clear();
    s.pending_at = 0;
  }
  for (Outgoing& o : out) {
    // Tested before a frame is added, so the buffer can pass the limit by one encoded frame. A
    // dropped frame leaves txdelay_sent alone, so the next one accepted still gets its TXDELAY
    // command.
    if (s.pending.size() - s.pending_at > kPendingMax) {
      counts_.dropped.fetch_add(1);
      continue;
    }
    if (o.txdelay != s.txdelay_sent) {
      const Frame cmd = kiss_encode(kKissTxDelay, Frame{o.txdelay});
      s.pending.insert(s.pending.end(), cmd.begin(), cmd.end());
      s.txdelay_sent = o.txdelay;
    }
    const Frame data = kiss_encode(kKissData, o.frame);
    s.pending.insert(s.pending.end(), data.begin(), data.end());
    counts_.sent.fetch_add(1);
  }
}

bool KissModem::read_tnc(int fd, Session& s, std::string* lost) {
  const ssize_t r = read(fd, s.buf, sizeof s.buf);
  if (r == 0) {
    *lost = target_.tcp ? "closed by the TNC" : "the line hung up";
    return false;
  }
  if (r < 0) {
    if (errno == EAGAIN || errno == EINTR) return true;
    *lost = errno_text(errno);
    return false;
  }
  // A frame is offered directly only when none are held; otherwise it joins the back of held_, or
  // it would overtake older frames.
  kiss_feed(s.decoder, s.buf, static_cast<std::size_t>(r), [&](Frame& f) {
    if (!s.held.empty() || !offer(f)) s.held.push_back(std::move(f));
  });
  if (s.decoder.errors != s.errors_seen) {
    kiss_errors_.fetch_add(s.decoder.errors - s.errors_seen);
    s.errors_seen = s.decoder.errors;
  }
  return true;
}

}  // namespace radio
