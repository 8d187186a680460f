// AX.25 over UDP against a peer socket of the test's own on loopback.
#include "radio/frames/axudp_modem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/frame_line.h"
#include "tests/support/hdlc_ref.h"

namespace {

using hdlc_ref::Bytes;

// A UDP socket on a free loopback port.
struct Peer {
  // Binds to port 0, so the kernel picks a free port, and getsockname reads back which. Where the
  // family has no loopback address, ok is false; a test that can do without the family must look
  // at it before using the port.
  explicit Peer(int family = AF_INET) {
    fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(a);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      len = sizeof v6;
    }
    ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
    len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port)
                             : ntohs(reinterpret_cast<sockaddr_in6&>(a).sin6_port);
  }
  ~Peer() {
    if (fd >= 0) close(fd);
  }
  void send_to(int to_port, const Bytes& b, int family = AF_INET) const {
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(a);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      v4.sin_port = htons(static_cast<std::uint16_t>(to_port));
      len = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      v6.sin6_port = htons(static_cast<std::uint16_t>(to_port));
      len = sizeof v6;
    }
    ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), len), static_cast<ssize_t>(b.size()));
  }
  // Waits up to ms for each datagram anew, not for all together, and ends at the first silence
  // that long or once count have come. Asking for one more than is due therefore also shows that
  // nothing else was sent, at the price of the full wait.
  std::vector<Bytes> receive(std::size_t count, int ms) const {
    std::vector<Bytes> got;
    std::uint8_t buf[2048];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < count && poll(&p, 1, ms) == 1) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n >= 0) got.emplace_back(buf, buf + n);
    }
    return got;
  }
  int fd = -1;
  int port = 0;
  bool ok = false;
};

// A port that was free a moment ago.
int free_port(int family = AF_INET) { return Peer(family).port; }

// What the receive line played, decoded by the tests' own coder. The frames carry the FCS that
// burst_make appended afresh, so they compare equal to the datagrams that went in.
std::vector<Bytes> heard(radio::AxudpModem& m, pc::Clocks* t) {
  return hdlc_ref::decode_edges(frame_line::listen(m, 3, t).edges, hdlc_ref::kBitClocks).good_frames();
}

class AxudpModemTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::boot_virtual(); }
  std::unique_ptr<radio::AxudpModem> open(const std::string& form) {
    std::string why;
    auto m = radio::AxudpModem::open(form, &why);
    EXPECT_TRUE(m) << form << ": " << why;
    return m;
  }
  // n leaves out the FCS, for which hdlc_ref::with_fcs adds two bytes: frame(15) becomes a
  // datagram of 17, which is kHdlcMinFrame, and frame(398) one of 400, which is kHdlcMaxFrame.
  Bytes frame(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }
  pc::Clocks t = 5000000;
  std::mt19937 rng{17};
};

TEST_F(AxudpModemTest, BurstsLeaveAsDatagramsWithTheirFcs) {
  Peer peer;
  auto m = open(std::to_string(free_port()) + ":127.0.0.1:" + std::to_string(peer.port));
  ASSERT_TRUE(m);
  const Bytes a = hdlc_ref::with_fcs(frame(20)), b = hdlc_ref::with_fcs(frame(300));
  Bytes bad = hdlc_ref::with_fcs(frame(40));
  bad[2] ^= 0x40;
  t = frame_line::send(*m, t, hdlc_ref::encode_burst({a, bad, b}, t + 994, {20, 2, 2}, hdlc_ref::kGridBitClocks));
  // Three are asked for though two are due: the wait for the third shows that the damaged frame
  // did not leave. Its loss is counted by FrameModem::outputs, from the rise of the deframer's
  // bad_fcs.
  EXPECT_EQ(peer.receive(3, 500), (std::vector<Bytes>{a, b}));
  EXPECT_EQ(m->counts().sent.load(), 2u);
  EXPECT_EQ(m->counts().dropped.load(), 1u);
}

TEST_F(AxudpModemTest, DatagramsInAreCheckedBeforeTheyArePlayed) {
  // Both sit on the same loopback address and differ only in port, so the foreign count further
  // down shows that the port is part of the match.
  Peer peer, stranger;
  const int mine = free_port();
  auto m = open(std::to_string(mine) + ":127.0.0.1:" + std::to_string(peer.port));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->local_port(), mine);
  const Bytes good1 = hdlc_ref::with_fcs(frame(15)), good2 = hdlc_ref::with_fcs(frame(398));
  Bytes bad_fcs = hdlc_ref::with_fcs(frame(30));
  bad_fcs.back() ^= 0x80;
  struct Case {
    const Peer* from;
    Bytes datagram;
  };
  // The good frames stand first and last, so the second also shows that nothing refused before it
  // stopped the reading. Lengths 17 and 400 are the limits still taken, 16 and 401 the first ones
  // refused; the empty datagram is the second of the too short.
  const std::vector<Case> cases = {
      {&peer, good1},
      {&peer, bad_fcs},
      {&peer, hdlc_ref::with_fcs(frame(14))},   // 16 bytes: no room for an AX.25 header
      {&peer, hdlc_ref::with_fcs(frame(399))},  // 401 bytes: more than a receiver takes
      {&peer, Bytes{}},
      {&stranger, hdlc_ref::with_fcs(frame(40))},
      {&peer, good2},
  };
  for (const Case& c : cases) c.from->send_to(mine, c.datagram);
  EXPECT_EQ(heard(*m, &t), (std::vector<Bytes>{good1, good2}));
  const radio::AxudpCounts& n = m->axudp_counts();
  EXPECT_EQ(n.bad_fcs, 1u);
  EXPECT_EQ(n.too_short, 2u);
  EXPECT_EQ(n.too_long, 1u);
  EXPECT_EQ(n.foreign, 1u);
  EXPECT_EQ(m->counts().dropped.load(), 5u);
  EXPECT_EQ(m->counts().received.load(), 2u);

  // Left for standard error at exit.
  m.reset();
  // The modem must be gone before this: it posts its counts as its last message when it goes. The
  // text looked for ends at the foreign count, so whatever follows is left open.
  const std::string line = pc::device_messages().back();
  EXPECT_NE(line.find("frames sent 0, received 2, dropped 5 (bad FCS 1, too short 2, too long 1, foreign 1"),
            std::string::npos)
      << line;
}

TEST_F(AxudpModemTest, AcceptAnyTakesEverySender) {
  Peer peer, stranger;
  const int mine = free_port();
  auto m = open(std::to_string(mine) + ":127.0.0.1:" + std::to_string(peer.port) + ";accept=any");
  ASSERT_TRUE(m);
  const Bytes f = hdlc_ref::with_fcs(frame(50));
  stranger.send_to(mine, f);
  EXPECT_EQ(heard(*m, &t), std::vector<Bytes>{f});
  // Replies still go to the configured peer.
  t = frame_line::send(*m, t + 1000, hdlc_ref::encode_burst({f}, t + 2000, {4, 2, 2}));
  // The stranger's datagram was the latest one heard, so this fails if the modem takes its sender
  // as the new peer.
  EXPECT_EQ(peer.receive(1, 500), std::vector<Bytes>{f});
  EXPECT_TRUE(stranger.receive(1, 50).empty());
}

// A peer on this machine is listened for on loopback only: a datagram to
// another address of the machine is not heard. A peer elsewhere is heard
// on every address.
TEST_F(AxudpModemTest, APeerOnThisMachineIsListenedForOnLoopbackOnly) {
  // The second peer's address is from a block reserved for documentation, so it is not one of this
  // machine's. Nothing is sent to it here.
  const struct {
    const char* peer;
    bool other_address_heard;
  } cases[] = {{"127.0.0.1", false}, {"192.0.2.1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    Peer sender;
    const int mine = free_port();
    // The sender's port is not the peer's, so without accept=any both datagrams would count as
    // foreign and the test would say nothing about the address listened on.
    auto m = open(std::to_string(mine) + ":" + c.peer + ":10094;accept=any");
    ASSERT_TRUE(m);
    const Bytes far = hdlc_ref::with_fcs(frame(30)), near = hdlc_ref::with_fcs(frame(31));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(mine));
    for (const char* address : {"127.0.0.2", "127.0.0.1"}) {
      ASSERT_EQ(inet_pton(AF_INET, address, &to.sin_addr), 1);
      // Index 8 is the last digit of the address. The far frame goes first, so hearing near alone
      // shows a live socket that far did not reach.
      const Bytes& f = address[8] == '2' ? far : near;
      ASSERT_EQ(sendto(sender.fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                static_cast<ssize_t>(f.size()));
    }
    EXPECT_EQ(heard(*m, &t), c.other_address_heard ? (std::vector<Bytes>{far, near}) : std::vector<Bytes>{near});
  }
}

TEST_F(AxudpModemTest, OverIpv6) {
  Peer peer(AF_INET6);
  if (!peer.ok) GTEST_SKIP() << "no IPv6 loopback here";
  const int mine = free_port(AF_INET6);
  // The brackets keep the host's own colons apart from those between the fields.
  auto m = open(std::to_string(mine) + ":[::1]:" + std::to_string(peer.port));
  ASSERT_TRUE(m);
  const Bytes f = hdlc_ref::with_fcs(frame(33));
  peer.send_to(mine, f, AF_INET6);
  EXPECT_EQ(heard(*m, &t), std::vector<Bytes>{f});
  t = frame_line::send(*m, t + 1000, hdlc_ref::encode_burst({f}, t + 2000, {4, 2, 2}));
  EXPECT_EQ(peer.receive(1, 500), std::vector<Bytes>{f});
}

TEST(AxudpForms, BadFormsAreRefusedWithTheirReason) {
  // Holds its port until the test ends, so the last form meets a port already taken on loopback,
  // where a modem with a loopback peer listens too.
  Peer busy;
  struct Case {
    std::string text;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"", "expected axudp:LISTEN_PORT:HOST:PORT"},
      {"10093", "expected axudp:LISTEN_PORT:HOST:PORT"},
      {"10093:127.0.0.1", "expected axudp:LISTEN_PORT:HOST:PORT"},
      {"0:127.0.0.1:10094", "expected axudp:LISTEN_PORT:HOST:PORT"},
      {"x:127.0.0.1:10094", "expected axudp:LISTEN_PORT:HOST:PORT"},
      {"10093:127.0.0.1:70000", "expected axudp:LISTEN_PORT:HOST:PORT"},
      {"10093:127.0.0.1:10094;accept=all", "unknown option 'accept=all'"},
      {std::to_string(busy.port) + ":127.0.0.1:10094", "cannot listen on UDP port"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(radio::AxudpModem::open(c.text, &why), nullptr) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
  }
}

}  // namespace
