// The KISS TNC modem against a TNC of the tests' own (KISS over a loopback
// TCP connection or a pseudo-terminal): frames both ways, TXDELAY from the
// program's leading flags, frames held while the program transmits, broken
// streams, a TNC that goes away and comes back, and one that is not there
// at start-up.
#include "radio/frames/kiss_modem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/frame_line.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/kiss_ref.h"

namespace {

using hdlc_ref::Bytes;
using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, double seconds) {
  const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A TNC's end of the connection: a loopback listener on a free port.
class Tnc {
 public:
  Tnc() { listen_on(0); }
  ~Tnc() {
    drop();
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  int port() const { return port_; }
  void listen_on(int port) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 4) != 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  void stop_listening() {
    close(listen_fd_);
    listen_fd_ = -1;
  }
  bool accept_one(double seconds) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
  }
  void drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Gone at once, as a TNC that is switched off: the connection is reset.
  void reset() {
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    drop();
  }
  void send(const Bytes& b) const { ASSERT_EQ(write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // Reads until `count` KISS frames have come (or the time is up).
  std::vector<Bytes> frames(std::size_t count, double seconds) {
    wait_until(
        [&] {
          std::uint8_t buf[4096];
          pollfd p{fd_, POLLIN, 0};
          if (poll(&p, 1, 0) == 1) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) stream_.insert(stream_.end(), buf, buf + n);
          }
          return kiss_ref::split(stream_).frames.size() >= count;
        },
        seconds);
    return kiss_ref::split(stream_).frames;
  }
  void forget() { stream_.clear(); }

 private:
  int listen_fd_ = -1, fd_ = -1, port_ = 0;
  Bytes stream_;
};

Bytes ax25_frame(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes type0(const Bytes& payload) {
  Bytes b{0x00};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// The program's burst: `lead` flags, the frames with their FCS, two flags
// after each.
pc::Clocks program_sends(pc::PortDevice& m, pc::Clocks at, const std::vector<Bytes>& frames, int lead) {
  std::vector<Bytes> with;
  for (const Bytes& f : frames) with.push_back(hdlc_ref::with_fcs(f));
  return frame_line::send(m, at, hdlc_ref::encode_burst(with, at + 994, {lead, 2, 2}, hdlc_ref::kGridBitClocks));
}

std::vector<Bytes> heard_frames(const frame_line::Heard& h) {
  return hdlc_ref::decode_edges(h.edges, hdlc_ref::kBitClocks).good_frames();
}

bool has_message(const std::string& part) {
  for (const std::string& m : pc::device_messages()) {
    if (m.find(part) != std::string::npos) return true;
  }
  return false;
}

class KissModemTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::boot_virtual(); }
  std::unique_ptr<radio::KissModem> open(const std::string& form) {
    std::string why;
    auto m = radio::KissModem::open(form, &why, 50);
    EXPECT_TRUE(m) << why;
    return m;
  }
  pc::Clocks t = 1000000;
  std::mt19937 rng{99};
};

TEST_F(KissModemTest, FramesBothWaysWithTxDelay) {
  Tnc tnc;
  auto m = open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
  ASSERT_TRUE(tnc.accept_one(5));
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));

  // Bursts with 30, 30 and 45 leading flags: TXDELAY 20 before the first,
  // none before the second, 30 before the third.
  const Bytes f1 = ax25_frame(rng, 20), f2 = ax25_frame(rng, 200), f3 = ax25_frame(rng, 17), f4 = ax25_frame(rng, 60);
  t = program_sends(*m, t, {f1, f2}, 30) + 10000;
  t = program_sends(*m, t, {f3}, 30) + 10000;
  t = program_sends(*m, t, {f4}, 45) + 10000;
  const std::vector<Bytes> want = {Bytes{0x01, 20}, type0(f1), type0(f2), type0(f3), Bytes{0x01, 30}, type0(f4)};
  EXPECT_EQ(tnc.frames(want.size(), 5), want);

  // From the TNC, with bytes that need escaping: one burst, in order.
  Bytes g1 = ax25_frame(rng, 40), g2 = ax25_frame(rng, 300);
  g1[5] = 0xC0;
  g1[6] = 0xDB;
  tnc.send(kiss_ref::frame(0x00, g1));
  tnc.send(kiss_ref::frame(0x00, g2));
  ASSERT_TRUE(wait_until([&] { return m->queued() == 2; }, 5));
  const frame_line::Heard h = frame_line::listen(*m, 5, &t);
  ASSERT_TRUE(h.carrier);
  EXPECT_EQ(heard_frames(h), (std::vector<Bytes>{hdlc_ref::with_fcs(g1), hdlc_ref::with_fcs(g2)}));
  EXPECT_EQ(m->counts().sent.load(), 4u);
  EXPECT_EQ(m->counts().received.load(), 2u);
  EXPECT_EQ(m->kiss_errors(), 0u);
  m.reset();  // its counts are left for standard error at exit
  EXPECT_EQ(pc::device_messages().back(),
            "kiss:tcp:127.0.0.1:" + std::to_string(tnc.port()) +
                ": frames sent 4, received 2, dropped 0, KISS errors 0, queue overflows 0");
}

// The TNC needs the air again for what it was handed: its TXDELAY and the
// bytes with their FCS at 1200 bit/s; a burst nobody took needs nothing.
TEST_F(KissModemTest, TheTncsAirTimeAfterABurst) {
  Tnc tnc;
  const int port = tnc.port();
  auto m = open("tcp:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(tnc.accept_one(5));
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  EXPECT_EQ(m->air_after_burst_ms(), 0u);
  // 30 flags: TXDELAY 20 (200 ms); 22 + 202 bytes: 1493.3 ms.
  t = program_sends(*m, t, {ax25_frame(rng, 20), ax25_frame(rng, 200)}, 30) + 10000;
  EXPECT_EQ(m->air_after_burst_ms(), 200u + 1494u);
  // 150 flags: TXDELAY 100 (1 s); 62 bytes: 413.3 ms.
  t = program_sends(*m, t, {ax25_frame(rng, 60)}, 150) + 10000;
  EXPECT_EQ(m->air_after_burst_ms(), 1000u + 414u);
  EXPECT_EQ(tnc.frames(5, 5).size(), 5u);
  tnc.stop_listening();
  tnc.drop();
  ASSERT_TRUE(wait_until([&] { return !m->connected(); }, 5));
  t = program_sends(*m, t, {ax25_frame(rng, 60)}, 30) + 10000;
  EXPECT_EQ(m->air_after_burst_ms(), 0u);
}

TEST_F(KissModemTest, AFrameWithABadFcsIsNotSent) {
  Tnc tnc;
  auto m = open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
  ASSERT_TRUE(tnc.accept_one(5));
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  const Bytes good = ax25_frame(rng, 30);
  Bytes bad = hdlc_ref::with_fcs(ax25_frame(rng, 30));
  bad.back() ^= 1;
  const hdlc_ref::Edges edges = hdlc_ref::encode_burst({bad, hdlc_ref::with_fcs(good)}, t + 994, {10, 2, 2});
  t = frame_line::send(*m, t, edges) + 1000;
  EXPECT_EQ(tnc.frames(2, 5), (std::vector<Bytes>{Bytes{0x01, 7}, type0(good)}));
  EXPECT_EQ(m->counts().dropped.load(), 1u);
}

TEST_F(KissModemTest, FramesWaitWhileTheProgramTransmits) {
  Tnc tnc;
  auto m = open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
  ASSERT_TRUE(tnc.accept_one(5));
  // Keyed: 70 frames arrive; the queue holds 64, the TNC keeps the rest.
  m->write_data(t, 0x02);
  std::vector<Bytes> sent;
  for (int i = 0; i < 70; ++i) {
    Bytes f = ax25_frame(rng, 17);
    f[0] = static_cast<std::uint8_t>(i);
    sent.push_back(f);
    tnc.send(kiss_ref::frame(0x00, f));
  }
  ASSERT_TRUE(wait_until([&] { return m->counts().overflows.load() == 1; }, 5));
  EXPECT_EQ(m->queued(), radio::kFrameQueue);
  for (int i = 0; i < 20; ++i) {
    t += 1193;
    EXPECT_NE(m->read_status(t) & 0x80, 0) << "carrier while keyed";
  }
  EXPECT_EQ(m->counts().overflows.load(), 1u);
  EXPECT_TRUE(has_message("receive queue full"));
  t += 1000;
  m->write_data(t, 0x00);  // PTT drops
  std::vector<Bytes> got;
  while (got.size() < sent.size()) {
    const frame_line::Heard h = frame_line::listen(*m, 5, &t);
    if (!h.carrier) break;
    const std::vector<Bytes> frames = heard_frames(h);
    EXPECT_LE(frames.size(), radio::kFramesPerBurst);
    got.insert(got.end(), frames.begin(), frames.end());
  }
  std::vector<Bytes> want;
  for (const Bytes& f : sent) want.push_back(hdlc_ref::with_fcs(f));
  EXPECT_EQ(got, want);  // all of them, in order
}

TEST_F(KissModemTest, BrokenStreamsAndALostTncAreSurvived) {
  Tnc tnc;
  auto m = open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
  ASSERT_TRUE(tnc.accept_one(5));
  const Bytes a = ax25_frame(rng, 25), b = ax25_frame(rng, 26);
  Bytes stream = {'j', 'u', 'n', 'k', 0xC0, 0x00, 'x', 0xDB, 'q', 0xC0};  // junk, then a lone FESC
  const Bytes over = kiss_ref::frame(0x00, Bytes(500, 'o'));
  stream.insert(stream.end(), over.begin(), over.end());
  const Bytes fa = kiss_ref::frame(0x00, a);
  stream.insert(stream.end(), fa.begin(), fa.end());
  tnc.send(stream);
  ASSERT_TRUE(wait_until([&] { return m->queued() == 1; }, 5));
  EXPECT_TRUE(wait_until([&] { return m->kiss_errors() == 3; }, 5)) << m->kiss_errors();
  EXPECT_EQ(heard_frames(frame_line::listen(*m, 5, &t)), std::vector<Bytes>{hdlc_ref::with_fcs(a)});

  // The TNC goes away in the middle of a frame and comes back.
  tnc.send(Bytes{0xC0, 0x00, 'h', 'a', 'l'});
  tnc.drop();
  ASSERT_TRUE(wait_until([&] { return has_message("TNC lost"); }, 5));
  ASSERT_TRUE(wait_until([&] { return !m->connected(); }, 5));
  // A burst while it is away is dropped, not kept to be sent out of time.
  t = program_sends(*m, t + 1000, {b}, 12) + 1000;
  EXPECT_EQ(m->counts().dropped.load(), 1u);
  ASSERT_TRUE(tnc.accept_one(5));
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  tnc.forget();
  // The new connection is told TXDELAY again.
  t = program_sends(*m, t + 1000, {b}, 12) + 1000;
  EXPECT_EQ(tnc.frames(2, 5), (std::vector<Bytes>{Bytes{0x01, 8}, type0(b)}));
  tnc.send(kiss_ref::frame(0x00, b));
  ASSERT_TRUE(wait_until([&] { return m->queued() == 1; }, 5));
  EXPECT_EQ(heard_frames(frame_line::listen(*m, 5, &t)), std::vector<Bytes>{hdlc_ref::with_fcs(b)});
  EXPECT_EQ(m->kiss_errors(), 3u);  // the half frame died with its connection
}

// Frames from the TNC beyond the full receive queue, and the TNC lost:
// every frame it sent is either played to the program or counted dropped.
TEST_F(KissModemTest, FramesWaitingWhenTheTncIsLostAreAccountedFor) {
  Tnc tnc;
  auto m = open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
  ASSERT_TRUE(tnc.accept_one(5));
  const std::size_t total = radio::kFrameQueue + 6;
  Bytes stream;  // in one piece, well under one read of the modem's
  for (std::size_t i = 0; i < total; ++i) {
    const Bytes f = kiss_ref::frame(0x00, ax25_frame(rng, 20));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  tnc.send(stream);
  ASSERT_TRUE(wait_until([&] { return m->queued() == radio::kFrameQueue && has_message("receive queue full"); }, 5));
  tnc.reset();
  ASSERT_TRUE(wait_until([&] { return has_message("TNC lost"); }, 5));
  for (int i = 0; i < 20 && frame_line::listen(*m, 0.5, &t).carrier; ++i) {
  }
  EXPECT_EQ(m->counts().received.load() + m->counts().dropped.load(), total) << m->counts_line();
}

// With the receive queue full the TNC is not read; its going is still
// seen at once, and nothing it sent before going is lost.
TEST_F(KissModemTest, ATncGoingWhileTheQueueIsFullIsNoticed) {
  Tnc tnc;
  auto m = open("tcp:127.0.0.1:" + std::to_string(tnc.port()));
  ASSERT_TRUE(tnc.accept_one(5));
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  m->write_data(t, 0x02);  // keyed: nothing is played, the queue fills
  std::vector<Bytes> sent;
  auto tnc_sends = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Bytes f = ax25_frame(rng, 19);
      f[0] = static_cast<std::uint8_t>(sent.size());
      sent.push_back(f);
      tnc.send(kiss_ref::frame(0x00, f));
    }
  };
  tnc_sends(70);
  ASSERT_TRUE(wait_until([&] { return m->counts().overflows.load() == 1; }, 5));
  tnc_sends(5);  // not read yet when the TNC goes
  tnc.drop();
  EXPECT_TRUE(wait_until([&] { return !m->connected() && has_message("TNC lost"); }, 0.5));
  ASSERT_TRUE(tnc.accept_one(5));  // retried as any lost TNC
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  t += 1000;
  m->write_data(t, 0x00);
  std::vector<Bytes> got;
  while (got.size() < sent.size()) {
    const frame_line::Heard h = frame_line::listen(*m, 5, &t);
    if (!h.carrier) break;
    const std::vector<Bytes> frames = heard_frames(h);
    got.insert(got.end(), frames.begin(), frames.end());
  }
  std::vector<Bytes> want;
  for (const Bytes& f : sent) want.push_back(hdlc_ref::with_fcs(f));
  EXPECT_EQ(got, want);
  EXPECT_EQ(m->counts().dropped.load(), 0u);
}

TEST_F(KissModemTest, ATncNotThereAtStartUpIsRetried) {
  Tnc tnc;
  const int port = tnc.port();
  tnc.stop_listening();  // nothing listens there now
  auto m = open("tcp:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(wait_until([&] { return has_message("TNC not reachable"); }, 5));
  // The program meanwhile reads its lines without waiting.
  const auto before = Clock::now();
  for (int i = 0; i < 1000; ++i) m->read_status(t += 100);
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
  tnc.listen_on(port);
  ASSERT_TRUE(tnc.accept_one(5));
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  EXPECT_TRUE(wait_until([&] { return has_message("TNC connected"); }, 5));
  const Bytes f = ax25_frame(rng, 18);
  tnc.send(kiss_ref::frame(0x00, f));
  ASSERT_TRUE(wait_until([&] { return m->queued() == 1; }, 5));
  EXPECT_EQ(heard_frames(frame_line::listen(*m, 5, &t)), std::vector<Bytes>{hdlc_ref::with_fcs(f)});
}

TEST_F(KissModemTest, ASerialTncOnAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  auto m = open(std::string("serial:") + name + "@19200");
  // Both ways, as over TCP.
  const Bytes f = ax25_frame(rng, 33);
  ASSERT_TRUE(wait_until([&] { return m->connected(); }, 5));
  t = program_sends(*m, t, {f}, 6) + 1000;
  Bytes stream;
  wait_until(
      [&] {
        std::uint8_t buf[512];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
          const ssize_t n = read(master, buf, sizeof buf);
          if (n > 0) stream.insert(stream.end(), buf, buf + n);
        }
        return kiss_ref::split(stream).frames.size() >= 2;
      },
      5);
  EXPECT_EQ(kiss_ref::split(stream).frames, (std::vector<Bytes>{Bytes{0x01, 4}, type0(f)}));
  const Bytes g = kiss_ref::frame(0x00, f);
  ASSERT_EQ(write(master, g.data(), g.size()), static_cast<ssize_t>(g.size()));
  ASSERT_TRUE(wait_until([&] { return m->queued() == 1; }, 5));
  EXPECT_EQ(heard_frames(frame_line::listen(*m, 5, &t)), std::vector<Bytes>{hdlc_ref::with_fcs(f)});
  // The line goes away: told, and retried (the device is gone for good).
  close(master);
  EXPECT_TRUE(wait_until([&] { return has_message("TNC lost"); }, 5));
  EXPECT_TRUE(wait_until([&] { return !m->connected(); }, 5));
}

TEST(KissTarget, Forms) {
  struct Case {
    const char* text;
    bool ok;
    bool tcp;
    const char* host_or_device;
    const char* port;
    unsigned baud;
  };
  const Case cases[] = {
      {"tcp:localhost:8001", true, true, "localhost", "8001", 0},
      {"tcp:[::1]:8001", true, true, "::1", "8001", 0},
      {"tcp:127.0.0.1:65535", true, true, "127.0.0.1", "65535", 0},
      {"serial:/dev/ttyUSB0", true, false, "/dev/ttyUSB0", "", 9600},
      {"serial:/dev/rfcomm0@115200", true, false, "/dev/rfcomm0", "", 115200},
      {"serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0@4800", true, false,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "", 4800},
      {"", false, false, "", "", 0},
      {"tcp:", false, false, "", "", 0},
      {"tcp:host", false, false, "", "", 0},
      {"tcp:host:0", false, false, "", "", 0},
      {"tcp:host:65536", false, false, "", "", 0},
      {"tcp:host:80x", false, false, "", "", 0},
      {"tcp:::1:8001", false, false, "", "", 0},
      {"tcp:[::1:8001", false, false, "", "", 0},
      {"serial:", false, false, "", "", 0},
      {"serial:@9600", false, false, "", "", 0},
      {"serial:/dev/ttyS0@9601", false, false, "", "", 0},
      {"udp:host:1", false, false, "", "", 0},
  };
  for (const Case& c : cases) {
    radio::KissTarget target;
    std::string why;
    EXPECT_EQ(radio::kiss_parse_target(c.text, &target, &why), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(why, "") << c.text;
      continue;
    }
    EXPECT_EQ(target.tcp, c.tcp) << c.text;
    EXPECT_EQ(c.tcp ? target.host : target.device, c.host_or_device) << c.text;
    if (c.tcp) {
      EXPECT_EQ(target.port, c.port) << c.text;
    } else {
      EXPECT_EQ(target.baud, c.baud) << c.text;
    }
  }
}

}  // namespace
