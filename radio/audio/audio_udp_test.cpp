// UDP audio against plain sockets of the test's own: the byte order and
// scaling of the samples, datagrams of odd length, both address families,
// and every form that cannot be used.
#include "radio/audio/audio_udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pc/machine.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A socket of the test's own on a loopback address, port chosen by the kernel.
struct Peer {
  int fd = -1;
  int family;
  std::uint16_t port = 0;
  explicit Peer(int fam) : family(fam) {
    fd = socket(fam, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fam == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    } else {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin6_port);
    }
  }
  ~Peer() { close(fd); }
  void send_to(std::uint16_t to, const Bytes& b) const {
    if (family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(to);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                static_cast<ssize_t>(b.size()));
    } else {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(to);
      a.sin6_addr = in6addr_loopback;
      ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                static_cast<ssize_t>(b.size()));
    }
  }
  // The next datagram, or nothing within two seconds.
  Bytes receive() const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return {};
    Bytes b(70000);
    const ssize_t n = recv(fd, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
  }
};

// A free loopback port: the kernel's choice for a socket closed at once.
std::uint16_t free_port() {
  Peer probe(AF_INET);
  return probe.port;
}

std::unique_ptr<radio::AudioSource> open_source(std::string* spec_out) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string spec = std::to_string(free_port());
    std::string why;
    auto source = radio::open_udp_source(spec, 48000, &why);
    if (source) {
      *spec_out = spec;
      return source;
    }
  }
  ADD_FAILURE() << "no free UDP port";
  return nullptr;
}

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Reads until `want` samples came or two seconds passed.
std::vector<float> read_samples(radio::AudioSource& source, std::size_t want) {
  std::vector<float> got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < want && std::chrono::steady_clock::now() < give_up) {
    float buf[64];
    const std::size_t n = source.read(buf, std::min<std::size_t>(64, want - got.size()));
    got.insert(got.end(), buf, buf + n);
    if (n == 0) readable(source.wake_fd(), 50);
  }
  return got;
}

// Datagrams as a sender writes them, and the samples they must give:
// 16-bit little-endian two's complement, full scale 32768.
struct StreamCase {
  const char* what;
  std::vector<Bytes> datagrams;
  std::vector<int> samples;
};

const StreamCase kStreams[] = {
    {"plain samples", {{0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}}, {0, 1, -1, -32768, 32767}},
    {"odd byte carried into the next datagram", {{0x34}, {0x12, 0x78, 0x56}}, {0x1234, 0x5678}},
    {"odd datagrams in a row", {{0x01, 0x02, 0x03}, {0x04, 0x05}, {0x06}}, {0x0201, 0x0403, 0x0605}},
    {"empty datagram between", {{0x10, 0x00}, {}, {0x20, 0x00}}, {16, 32}},
};

TEST(UdpSource, DatagramsBecomeSamplesInOrderOverBothFamilies) {
  for (int family : {AF_INET, AF_INET6}) {
    for (const StreamCase& c : kStreams) {
      SCOPED_TRACE(std::string(c.what) + (family == AF_INET ? " (IPv4)" : " (IPv6)"));
      std::string spec;
      auto source = open_source(&spec);
      ASSERT_TRUE(source);
      EXPECT_TRUE(source->live());
      EXPECT_FALSE(source->ended());
      EXPECT_EQ(source->rate(), 48000);
      float none[4];
      EXPECT_EQ(source->read(none, 4), 0u);
      EXPECT_FALSE(readable(source->wake_fd(), 0));
      Peer peer(family);
      for (const Bytes& d : c.datagrams) peer.send_to(static_cast<std::uint16_t>(std::stoi(spec)), d);
      const std::vector<float> got = read_samples(*source, c.samples.size());
      ASSERT_EQ(got.size(), c.samples.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<float>(c.samples[i]) / 32768.0f) << i;
      EXPECT_EQ(source->read(none, 4), 0u);
    }
  }
}

TEST(UdpSource, TheWakeDescriptorIsReadableWhileATenthOfASecondWaits) {
  std::string spec;
  auto source = open_source(&spec);
  ASSERT_TRUE(source);
  const auto port = static_cast<std::uint16_t>(std::stoi(spec));
  Peer peer(AF_INET);
  const Bytes ten_ms(2 * 480, 0x01);
  for (int i = 0; i < 9; ++i) peer.send_to(port, ten_ms);
  EXPECT_FALSE(readable(source->wake_fd(), 200)) << "90 ms woke the PC";
  peer.send_to(port, ten_ms);
  EXPECT_TRUE(readable(source->wake_fd(), 2000)) << "100 ms did not";
  std::vector<float> buf(10 * 480);
  EXPECT_EQ(source->read(buf.data(), 1000), 1000u);
  EXPECT_FALSE(readable(source->wake_fd(), 0)) << "less than 100 ms left";
  EXPECT_EQ(source->read(buf.data(), buf.size()), 3800u);
  EXPECT_FALSE(readable(source->wake_fd(), 0));
}

TEST(UdpSource, AnAddressOfItsOwnListensThereOnly) {
  for (const char* host : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(host);
    const std::uint16_t port = free_port();
    std::string why;
    auto source = radio::open_udp_source(std::string(host) + ":" + std::to_string(port), 22050, &why);
    ASSERT_TRUE(source) << why;
    EXPECT_EQ(source->rate(), 22050);
    Peer v4(AF_INET), v6(AF_INET6);
    const bool is_v6 = host[0] == '[';
    (is_v6 ? v4 : v6).send_to(port, {0x11, 0x11});  // the other family: not heard
    (is_v6 ? v6 : v4).send_to(port, {0x22, 0x22});
    const std::vector<float> got = read_samples(*source, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 0x2222 / 32768.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    float more[2];
    EXPECT_EQ(source->read(more, 2), 0u);
  }
}

TEST(UdpSource, AReaderFarBehindHearsTheNewestTwoSeconds) {
  const std::uint16_t port = free_port();
  std::string why;
  auto source = radio::open_udp_source(std::to_string(port), 1000, &why);
  ASSERT_TRUE(source) << why;
  // Three seconds at 1000 Hz in one datagram, each sample its own number.
  Bytes datagram;
  for (int i = 0; i < 3000; ++i) {
    datagram.push_back(static_cast<std::uint8_t>(i & 0xFF));
    datagram.push_back(static_cast<std::uint8_t>(i >> 8));
  }
  Peer(AF_INET).send_to(port, datagram);
  ASSERT_TRUE(readable(source->wake_fd(), 2000));
  std::vector<float> got(4000);
  got.resize(source->read(got.data(), got.size()));
  ASSERT_EQ(got.size(), 2000u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(1000 + i) / 32768.0f) << i;
}

// This process's IPv4 UDP socket bound to `port`; -1: none.
int socket_on_port(std::uint16_t port) {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int type = 0;
    socklen_t type_len = sizeof type;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_DGRAM) continue;
    if (ntohs(a.sin_port) == port) return fd;
  }
  return -1;
}

// Waits up to three seconds for the source to be lost (or back).
bool becomes_lost(const radio::AudioSource& source, bool lost) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (source.lost() != lost && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return source.lost() == lost;
}

// The socket taken from under the receiving thread (its descriptor now
// names /dev/null): the user is told it is lost, the thread listens afresh
// and says so, and the stream goes on.
TEST(UdpSource, AReceiveThatFailsIsToldAndListeningStartsAfresh) {
  pc::boot_virtual();
  std::string spec;
  auto source = open_source(&spec);
  ASSERT_TRUE(source);
  const auto port = static_cast<std::uint16_t>(std::stoi(spec));
  Peer peer(AF_INET);
  peer.send_to(port, {0x01, 0x00});
  EXPECT_EQ(read_samples(*source, 1), std::vector<float>{1.0f / 32768});
  EXPECT_FALSE(source->lost());
  const int fd = socket_on_port(port);
  ASSERT_GE(fd, 0);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  ASSERT_EQ(dup2(null, fd), fd);
  close(null);
  peer.send_to(port, {0x02, 0x00});  // wakes the thread should it wait on the old socket
  EXPECT_TRUE(becomes_lost(*source, true));
  EXPECT_TRUE(becomes_lost(*source, false));
  EXPECT_EQ(source->faults(), 1u);
  EXPECT_EQ(pc::device_messages(),
            (std::vector<std::string>{
                "audio input udp:" + spec + ": cannot receive (Socket operation on non-socket); retrying",
                "audio input udp:" + spec + ": receiving again"}));
  float drain[16];
  while (source->read(drain, 16) > 0) {
  }
  peer.send_to(port, {0x03, 0x00});
  EXPECT_EQ(read_samples(*source, 1), std::vector<float>{3.0f / 32768});
}

TEST(UdpSource, APortInUseIsRefusedWithTheReason) {
  Peer taken(AF_INET);
  std::string why;
  EXPECT_FALSE(radio::open_udp_source(std::to_string(taken.port), 48000, &why));
  EXPECT_EQ(why, "cannot listen there: Address already in use");
}

// The samples a sink is given and the 16-bit values that must go out.
struct SinkCase {
  float in;
  std::int16_t out;
};
const SinkCase kSinkSamples[] = {
    {0.9f, 29490},   {0.0f, 0},       {1.0f, 32767},
    {-1.0f, -32767}, {0.5f, 16384},   {-0.25f, -8192},
    {2.0f, 32767},   {-3.0f, -32768}, {1e-6f, 0},
    {0.00003f, 1},   {-0.00003f, -1}, {std::numeric_limits<float>::quiet_NaN(), 0},  // nonsense from upstream: silence
};

std::int16_t sample_at(const Bytes& d, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(d[2 * i] | (d[2 * i + 1] << 8)));
}

// The sink's stream from the first sound on: `n` samples, and the sizes
// of every datagram seen (silence before included).
struct Heard {
  std::vector<std::int16_t> samples;
  std::vector<std::size_t> sizes;
};
Heard listen(const Peer& listener, std::size_t n) {
  Heard h;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (h.samples.size() < n && std::chrono::steady_clock::now() < give_up) {
    const Bytes d = listener.receive();
    if (d.empty()) break;
    h.sizes.push_back(d.size() / 2);
    for (std::size_t i = 0; i < d.size() / 2 && h.samples.size() < n; ++i) {
      const std::int16_t v = sample_at(d, i);
      if (v != 0 || !h.samples.empty()) h.samples.push_back(v);
    }
  }
  return h;
}

TEST(UdpSink, SamplesGoOutLittleEndianClippedToFullScale) {
  for (const char* host : {"127.0.0.1", "[::1]", "localhost"}) {
    SCOPED_TRACE(host);
    const int family = host[0] == '[' ? AF_INET6 : AF_INET;
    Peer listener(family);
    std::string why;
    auto sink = radio::open_udp_sink(std::string(host) + ":" + std::to_string(listener.port), 44100, &why);
    if (!sink && std::string(host) == "localhost") continue;  // a resolver without localhost
    ASSERT_TRUE(sink) << why;
    EXPECT_EQ(sink->rate(), 44100);
    EXPECT_TRUE(sink->live());
    std::vector<float> in;
    for (const SinkCase& c : kSinkSamples) in.push_back(c.in);
    sink->write(in.data(), in.size());
    sink->flush();
    const Heard h = listen(listener, in.size());
    ASSERT_EQ(h.samples.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(h.samples[i], kSinkSamples[i].out) << "sample " << i;
  }
}

TEST(UdpSink, StreamsTwentyMillisecondDatagramsWithTheStationsSamplesInOrder) {
  for (int rate : {48000, 44100, 22050, 11025}) {
    SCOPED_TRACE(rate);
    Peer listener(AF_INET);
    std::string why;
    auto sink = radio::open_udp_sink("127.0.0.1:" + std::to_string(listener.port), rate, &why);
    ASSERT_TRUE(sink) << why;
    std::vector<float> in(3000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1) / 32767.0f;
    // In pieces, as the modem writes while PC time passes.
    for (std::size_t at = 0; at < in.size(); at += 250) sink->write(in.data() + at, 250);
    const Heard h = listen(listener, in.size());
    ASSERT_EQ(h.samples.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(h.samples[i], static_cast<int>(i + 1)) << "sample " << i;
    for (std::size_t size : h.sizes) EXPECT_EQ(size, static_cast<std::size_t>(rate / 50));
  }
}

TEST(UdpSink, IdlesWithSilenceAtTheRate) {
  Peer listener(AF_INET);
  std::string why;
  auto sink = radio::open_udp_sink("127.0.0.1:" + std::to_string(listener.port), 48000, &why);
  ASSERT_TRUE(sink) << why;
  std::size_t samples = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    const Bytes d = listener.receive();
    ASSERT_FALSE(d.empty()) << "the stream stopped";
    for (std::size_t i = 0; i < d.size() / 2; ++i) ASSERT_EQ(sample_at(d, i), 0);
    samples += d.size() / 2;
  }
  // A loaded machine may run the sink late, never fast.
  EXPECT_GT(samples, 24000u);
  EXPECT_LT(samples, 50000u);
}

TEST(UdpSink, NobodyListeningLosesTheSamplesQuietly) {
  std::string why;
  auto sink = radio::open_udp_sink("127.0.0.1:" + std::to_string(free_port()), 48000, &why);
  ASSERT_TRUE(sink) << why;
  std::vector<float> in(5000, 0.25f);
  for (int i = 0; i < 5; ++i) sink->write(in.data(), in.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // refusals come back as errors
  sink->flush();
}

TEST(UdpEndpoints, TheHighestPortCarriesAStreamFromSinkToSource) {
  std::string why;
  auto source = radio::open_udp_source("127.0.0.1:65535", 48000, &why);
  if (!source && why == "cannot listen there: Address already in use") GTEST_SKIP() << "port 65535 is taken here";
  ASSERT_TRUE(source) << why;
  auto sink = radio::open_udp_sink("127.0.0.1:65535", 48000, &why);
  ASSERT_TRUE(sink) << why;
  const std::vector<float> half(960, 0.5f);
  sink->write(half.data(), half.size());
  bool heard = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!heard && std::chrono::steady_clock::now() < give_up) {
    for (float v : read_samples(*source, 960)) heard = heard || v == 0.5f;
  }
  EXPECT_TRUE(heard);
}

struct BadForm {
  const char* spec;
  const char* why;
};

TEST(UdpEndpoints, FormsThatCannotBeUsedAreNamedWithTheReason) {
  const BadForm sources[] = {
      {"", "'' is not a port number (1 to 65535)"},
      {"0", "'0' is not a port number (1 to 65535)"},
      {"65536", "'65536' is not a port number (1 to 65535)"},
      {"12x", "'12x' is not a port number (1 to 65535)"},
      {"-5", "'-5' is not a port number (1 to 65535)"},
      {"127.0.0.1:", "'' is not a port number (1 to 65535)"},
      {":7355", "no host before ':'"},
      {"::1:7355", "an IPv6 address goes in brackets, as [::1]:7355"},
      {"[::1]7355", "an IPv6 address is written in brackets followed by :PORT, as [::1]:7355"},
      {"[::1", "an IPv6 address is written in brackets followed by :PORT, as [::1]:7355"},
      {"[]:7355", "empty address in brackets"},
      {"example.org:7355", "'example.org' is not an address to listen on"},
      {"300.1.1.1:7355", "'300.1.1.1' is not an address to listen on"},
  };
  for (const BadForm& b : sources) {
    std::string why;
    EXPECT_FALSE(radio::open_udp_source(b.spec, 48000, &why)) << b.spec;
    EXPECT_EQ(why, b.why) << b.spec;
  }
  const BadForm sinks[] = {
      {"7355", "expected HOST:PORT"},
      {"127.0.0.1:99999", "'99999' is not a port number (1 to 65535)"},
      {"::1:7355", "an IPv6 address goes in brackets, as [::1]:7355"},
      {"[::1]:", "'' is not a port number (1 to 65535)"},
      {"no-such-host.invalid:7355", "cannot find host 'no-such-host.invalid': "},
  };
  for (const BadForm& b : sinks) {
    std::string why;
    EXPECT_FALSE(radio::open_udp_sink(b.spec, 48000, &why)) << b.spec;
    EXPECT_EQ(why.substr(0, std::string(b.why).size()), b.why) << b.spec;
  }
  std::string why;
  EXPECT_FALSE(radio::open_udp_source("7355", 0, &why));
  EXPECT_EQ(why, "the rate 0 Hz is out of range");
}

}  // namespace
