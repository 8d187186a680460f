// Two vek processes linked by AX.25 over UDP on loopback, through a relay
// of the test's own that loses a tenth of the datagrams and swaps some:
// they connect, a 5 KB file comes over //type byte for byte, and they part.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/station.h"

namespace {

using station::capture_and_connect;
using station::Channel;
using station::kAltD;
using station::kAltL;
using station::Station;
using station::wait_for_capture;

int loopback_socket(int* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A port that was free a moment ago, for a station to listen on.
int free_port() {
  int port = 0;
  const int fd = loopback_socket(&port);
  close(fd);
  return port;
}

// Station A sends to the relay's first port, B to its second; each hears
// the relay from the port it sends to, as from its one peer.
class Relay {
 public:
  Relay(double loss, double swap, unsigned seed) : loss_(loss), swap_(swap), rng_(seed) {
    side_[0] = loopback_socket(&port_[0]);
    side_[1] = loopback_socket(&port_[1]);
    stop_ = eventfd(0, EFD_CLOEXEC);
  }
  ~Relay() {
    const std::uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    for (int fd : {side_[0], side_[1], stop_}) close(fd);
  }
  bool ok() const { return side_[0] >= 0 && side_[1] >= 0 && stop_ >= 0; }
  int port(int side) const { return port_[side]; }
  void start(int a_listens, int b_listens) {
    to_[1] = a_listens;  // what B sends goes out of side 0 to A
    to_[0] = b_listens;
    thread_ = std::thread([this] { run(); });
  }
  int lost() const { return lost_.load(); }
  int swapped() const { return swapped_.load(); }
  int passed() const { return passed_.load(); }

 private:
  struct Held {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point since;
    bool full = false;
  };
  void forward(int from, const std::vector<std::uint8_t>& b) {
    const int out = 1 - from;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(to_[from]));
    (void)sendto(side_[out], b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ++passed_;
  }
  void run() {
    std::uniform_real_distribution<double> u(0, 1);
    Held held[2];
    std::uint8_t buf[2048];
    for (;;) {
      pollfd p[3] = {{side_[0], POLLIN, 0}, {side_[1], POLLIN, 0}, {stop_, POLLIN, 0}};
      (void)poll(p, 3, 20);
      if (p[2].revents) return;
      for (int from = 0; from < 2; ++from) {
        Held& h = held[from];
        if (h.full && std::chrono::steady_clock::now() - h.since > std::chrono::milliseconds(300)) {
          forward(from, h.bytes);  // nothing came to overtake it
          h.full = false;
        }
        if (!(p[from].revents & POLLIN)) continue;
        const ssize_t n = recv(side_[from], buf, sizeof buf, 0);
        if (n < 0) continue;
        std::vector<std::uint8_t> b(buf, buf + n);
        if (u(rng_) < loss_) {
          ++lost_;
        } else if (!h.full && u(rng_) < swap_) {
          h = {b, std::chrono::steady_clock::now(), true};
        } else {
          forward(from, b);
          if (h.full) {  // the held one goes after the one that overtook it
            forward(from, h.bytes);
            h.full = false;
            ++swapped_;
          }
        }
      }
    }
  }
  double loss_, swap_;
  std::mt19937 rng_;
  int side_[2] = {-1, -1}, port_[2] = {0, 0}, to_[2] = {0, 0};
  int stop_ = -1;
  std::atomic<int> lost_{0}, swapped_{0}, passed_{0};
  std::thread thread_;
};

std::string file_text() {
  std::string text;
  for (int i = 0; text.size() < 5 * 1024; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "line %03d of the file, sent with //type over a lossy link: %c%c%c\n", i,
                  'A' + i % 26, 'a' + (i * 7) % 26, '0' + i % 10);
    text += line;
  }
  return text;
}

TEST(AxudpStations, ConnectTypeAFileOverALossyLinkAndPart) {
  Relay relay(0.10, 0.10, 1226);
  ASSERT_TRUE(relay.ok());
  const int a_port = free_port(), b_port = free_port();
  relay.start(a_port, b_port);
  const std::string text = file_text();
  ASSERT_GE(text.size(), 5u * 1024);
  Channel unused("axudp");
  // Short flag runs and a quick retry timer: the link is slow enough at
  // 1200 bit/s both ways without waiting on lost frames.
  const std::string common = "txdelay 20\nfrack 1\nretry 20\npaclen 256\nmaxframe 4\n";
  Station a(unused, "mycall AAA1\n" + common, {},
            {"VEK_MODEM=axudp:" + std::to_string(a_port) + ":127.0.0.1:" + std::to_string(relay.port(0))});
  Station b(unused, "mycall BBB2\n" + common, {{"five.txt", text}},
            {"VEK_MODEM=axudp:" + std::to_string(b_port) + ":127.0.0.1:" + std::to_string(relay.port(1))});
  ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.err();
  ASSERT_NE(b.wait_for_screen("| BBB2", 15), "") << b.err();

  ASSERT_EQ(capture_and_connect(a, "BBB2"), "");
  ASSERT_NE(a.wait_for_screen("***** CONNECTED to BBB2", 60), "") << a.screen() << a.err();
  ASSERT_NE(b.wait_for_screen("***** CONNECTED to AAA1", 30), "") << b.screen() << b.err();

  const auto typed = std::chrono::steady_clock::now();
  a.keys("//type five.txt\r");
  ASSERT_NE(a.wait_for_screen(">> EOF", 240), "") << a.screen() << a.err() << b.err();

  std::fprintf(stderr, "file over in %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count());
  a.keys(kAltD);
  EXPECT_NE(a.wait_for_screen("***** DISCONNECTED from BBB2", 60), "") << a.screen();
  EXPECT_NE(b.wait_for_screen("***** DISCONNECTED from AAA1", 60), "") << b.screen();
  a.keys(kAltL);  // closes the capture file
  ASSERT_NE(a.wait_for_screen("Closing capture file", 10), "") << a.screen();

  // The file is written once the closing message has had its time.
  const std::string captured = wait_for_capture(a.dir(), ">> EOF", 15);
  EXPECT_NE(captured.find(text + "\n>> EOF"), std::string::npos) << captured.size() << " bytes captured";
  // The link really was lossy and out of order.
  EXPECT_GT(relay.lost(), 0);
  EXPECT_GT(relay.swapped(), 0);

  // Ended by the signal cleanly, not killed.
  const int a_status = a.terminate(), b_status = b.terminate();
  EXPECT_TRUE(a_status >= 0 && a_status < 1000) << a_status;
  EXPECT_TRUE(b_status >= 0 && b_status < 1000) << b_status;
  // Each station's counts are on its standard error at exit.
  EXPECT_NE(a.err().find("frames sent"), std::string::npos) << a.err();
  EXPECT_NE(b.err().find("bad FCS 0"), std::string::npos) << b.err();
}

}  // namespace
