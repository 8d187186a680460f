// A vek on a KISS TNC (Direwolf, on its KISS TCP port) and a second vek on
// the sound-card modem at the other end of Direwolf's audio, as two
// stations on the air: they connect, talk both ways, and a file of about
// 1 KB comes over //type byte for byte although a proxy of the test's own
// between the KISS station and Direwolf loses one of its I frames, the
// KISS station's first acknowledgements and its answer to a poll.
//
// Direwolf reads the second station's audio from a UDP port; its own audio
// goes out through an ALSA file PCM (defined in a configuration of the
// test's own) into a FIFO, which the test plays to the second station's UDP
// input at the sample rate, with silence between transmissions.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ax25_ref.h"
#include "tests/support/kiss_ref.h"
#include "tests/support/station.h"

namespace {

using station::capture_and_connect;
using station::Channel;
using station::count_after;
using station::kAltD;
using station::kAltL;
using station::Station;
using station::wait_for_capture;
namespace fs = std::filesystem;

constexpr int kRate = 48000;

// A loopback port that was free a moment ago. Direwolf takes ports up to
// 49151 only, so the kernel's ephemeral ports are no use: a random one
// below them that binds, tried a bounded number of times.
int free_port(int type) {
  static std::mt19937 rng(static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = 20000 + static_cast<int>(rng() % 12000);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    if (free) return port;
  }
  return -1;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

// The audio between Direwolf and the sound-card station, as a sound card
// would carry it: Direwolf's transmissions from the FIFO to the station's
// UDP input in real time, in 10 ms datagrams of 16-bit mono; the station's
// datagrams on to Direwolf. Both ways silence fills the time when nobody
// sends, as a sound card's input never stops (Direwolf's receiver only
// moves on with samples, so without them its channel stays busy). The
// station's stream is taken as ended after 200 ms without a datagram:
// Direwolf hears the end of each frame only then, so each turn-around
// costs that much; a host that stops the station longer mid-burst costs
// a frame, which the link layer sends again.
class AudioBridge {
 public:
  AudioBridge(const std::string& fifo, int to_station, int to_direwolf)
      : to_port_(to_station), to_direwolf_(to_direwolf) {
    fifo_fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    from_station_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in me = loopback(0);
    socklen_t len = sizeof me;
    if (bind(from_station_, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
        getsockname(from_station_, reinterpret_cast<sockaddr*>(&me), &len) == 0)
      station_port_ = ntohs(me.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~AudioBridge() {
    stop_ = true;
    thread_.join();
    for (int fd : {fifo_fd_, sock_, from_station_}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const { return fifo_fd_ >= 0 && sock_ >= 0 && station_port_ > 0; }
  // Where the station sends its audio.
  int station_port() const { return station_port_; }
  std::uint64_t audio_bytes() const { return audio_.load(); }

 private:
  void run() {
    const sockaddr_in to = loopback(to_port_), dw = loopback(to_direwolf_);
    std::deque<std::uint8_t> pending;
    constexpr std::size_t kChunk = kRate / 100 * 2;
    auto next = std::chrono::steady_clock::now();
    auto station_heard = next;
    std::uint8_t buf[65536];
    while (!stop_) {
      for (;;) {
        const ssize_t n = recv(from_station_, buf, sizeof buf, 0);
        if (n < 0) break;
        (void)sendto(sock_, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&dw), sizeof dw);
        station_heard = std::chrono::steady_clock::now();
      }
      if (std::chrono::steady_clock::now() - station_heard > std::chrono::milliseconds(200)) {
        const std::vector<std::uint8_t> quiet(kChunk, 0);
        (void)sendto(sock_, quiet.data(), quiet.size(), 0, reinterpret_cast<const sockaddr*>(&dw), sizeof dw);
      }
      for (;;) {
        const ssize_t n = read(fifo_fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending.insert(pending.end(), buf, buf + n);
        audio_ += static_cast<std::uint64_t>(n);
      }
      std::vector<std::uint8_t> out(kChunk, 0);
      for (std::size_t i = 0; i < kChunk && !pending.empty(); ++i) {
        out[i] = pending.front();
        pending.pop_front();
      }
      (void)sendto(sock_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }
  int to_port_, to_direwolf_;
  int fifo_fd_ = -1, sock_ = -1, from_station_ = -1, station_port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> audio_{0};
  std::thread thread_;
};

class Direwolf {
 public:
  Direwolf(const std::string& dir, int audio_in, int kiss, int agw) : dir_(dir) {
    std::ofstream(dir + "/.asoundrc") << "pcm.vekfifo {\n  type file\n  slave.pcm \"null\"\n  file \"" << dir
                                      << "/audio.fifo\"\n  format \"raw\"\n}\n";
    std::ofstream(dir + "/direwolf.conf") << "ADEVICE UDP:" << audio_in << " vekfifo\n"
                                          << "ARATE " << kRate << "\nACHANNELS 1\nCHANNEL 0\nMYCALL DW0TST\n"
                                          << "MODEM 1200\nKISSPORT " << kiss << "\nAGWPORT " << agw << "\n";
    // Everything the child needs is made before the fork: only system
    // calls come between fork and exec.
    const std::string home = "HOME=" + dir, conf = dir + "/direwolf.conf", log_path = dir + "/direwolf.log";
    pid_ = fork();
    if (pid_ == 0) {
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      execl("/usr/bin/env", "env", home.c_str(), "/usr/bin/direwolf", "-c", conf.c_str(), "-t", "0", "-a", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Direwolf() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(100000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string log() const {
    std::ifstream in(dir_ + "/direwolf.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Direwolf takes KISS clients once its port is open.
  bool wait_listening(int port, double seconds) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return true;
      if (!running()) return false;
      usleep(100000);
    }
    return false;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// A KISS TCP proxy between one client and the TNC: data frames are taken
// apart and a rule of the caller's (on the proxy's thread) says which are
// lost; other KISS frames pass unseen. Side 0 is the client, 1 the TNC.
class KissProxy {
 public:
  using Rule = std::function<bool(int from, const ax25_ref::Decoded&)>;  // true: lost
  KissProxy(int tnc_port, Rule rule) : tnc_port_(tnc_port), rule_(std::move(rule)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in me = loopback(0);
    socklen_t len = sizeof me;
    if (listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 && ::listen(listen_, 1) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&me), &len) == 0)
      port_ = ntohs(me.sin_port);
    if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~KissProxy() {
    if (stop_[1] >= 0) (void)!write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listen_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const { return port_ > 0 && stop_[0] >= 0; }
  int port() const { return port_; }
  // Data frames per side they came from.
  int heard(int from) const { return heard_[from].load(); }
  int passed(int from) const { return passed_[from].load(); }
  int undecoded() const { return undecoded_.load(); }

 private:
  void run() {
    pollfd a[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(a, 2, -1) <= 0 || a[1].revents) return;
    int fd[2] = {accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC), socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const sockaddr_in tnc = loopback(tnc_port_);
    if (fd[0] >= 0 && fd[1] >= 0 && connect(fd[1], reinterpret_cast<const sockaddr*>(&tnc), sizeof tnc) == 0) pump(fd);
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  void pump(const int fd[2]) {
    kiss_ref::Bytes raw[2];
    std::uint8_t buf[4096];
    for (;;) {
      pollfd p[3] = {{fd[0], POLLIN, 0}, {fd[1], POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) continue;
      if (p[2].revents) return;
      for (int from = 0; from < 2; ++from) {
        if (!p[from].revents) continue;
        const ssize_t n = read(fd[from], buf, sizeof buf);
        if (n <= 0) return;
        kiss_ref::Bytes& r = raw[from];
        r.insert(r.end(), buf, buf + n);
        // Whole frames up to the last FEND; the rest waits for more.
        std::size_t last = r.size();
        while (last > 0 && r[last - 1] != 0xC0) --last;
        if (last == 0) continue;
        const kiss_ref::Bytes done(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(last));
        r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(last - 1));
        for (const kiss_ref::Bytes& f : kiss_ref::split(done).frames) {
          const kiss_ref::Bytes payload(f.begin() + 1, f.end());
          if ((f[0] & 0x0f) == 0) {
            ++heard_[from];
            ax25_ref::Decoded d;
            if (!ax25_ref::decode(payload, d, false))
              ++undecoded_;
            else if (rule_(from, d))
              continue;
            ++passed_[from];
          }
          const kiss_ref::Bytes out = kiss_ref::frame(f[0], payload);
          if (write(fd[1 - from], out.data(), out.size()) != static_cast<ssize_t>(out.size())) return;
        }
      }
    }
  }
  int tnc_port_;
  Rule rule_;
  int listen_ = -1, port_ = 0, stop_[2] = {-1, -1};
  std::atomic<int> heard_[2] = {0, 0}, passed_[2] = {0, 0}, undecoded_{0};
  std::thread thread_;
};

constexpr int kStation = 0, kTnc = 1;

// Each loss acts on a frame named by what it is, so the same frames meet
// the same fate on every run, however the timing falls.
struct Script {
  std::atomic<int> iframe_lost{0};  // the sound-card station's first I frame N(S) 2
  std::atomic<int> rr_lost{0};      // the KISS station's acknowledgements after that, until it is polled
  std::atomic<int> answer_lost{0};  // its first answer to that poll, whichever S frame
  bool polled = false;              // the proxy's thread only

  bool operator()(int from, const ax25_ref::Decoded& f) {
    const std::uint8_t c = f.control;
    const bool iframe = (c & 1) == 0, sframe = (c & 3) == 1, pf = (c & 0x10) != 0;
    const bool command = f.dest.bit7 && !f.source.bit7;
    bool lose = false;
    if (from == kTnc) {
      if (sframe && command && pf) polled = true;
      lose = iframe && ((c >> 1) & 7) == 2 && iframe_lost == 0;
      iframe_lost += lose;
    } else if (sframe && !command && iframe_lost == 1) {
      if (!pf && !polled) {  // an RR or a REJ: either would spare the sender its poll
        lose = true;
        ++rr_lost;
      } else if (pf && polled && answer_lost == 0) {  // RR or REJ, as the state has it
        lose = true;
        ++answer_lost;
      }
    }
    return lose;
  }
};

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

std::string file_text() {
  std::string text;
  for (int i = 0; text.size() < 640; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "line %03d from the sound-card station to the KISS one: %c%c%c\n", i, 'A' + i % 26,
                  'a' + (i * 11) % 26, '0' + i % 10);
    text += line;
  }
  return text;
}

TEST(KissDirewolf, AKissStationAndAnAfskStationTalkThroughDirewolf) {
  if (access("/usr/bin/direwolf", X_OK) != 0) GTEST_SKIP() << "direwolf is not installed";
  const std::string dir = fs::temp_directory_path() / ("vek-direwolf-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string fifo = dir + "/audio.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const int dw_audio = free_port(SOCK_DGRAM), b_audio = free_port(SOCK_DGRAM);
  const int kiss = free_port(SOCK_STREAM), agw = free_port(SOCK_STREAM);
  ASSERT_TRUE(dw_audio > 0 && b_audio > 0 && kiss > 0 && agw > 0);
  AudioBridge bridge(fifo, b_audio, dw_audio);  // the FIFO's reader, before Direwolf opens it
  ASSERT_TRUE(bridge.ok());
  {
    Direwolf dw(dir, dw_audio, kiss, agw);
    ASSERT_TRUE(dw.wait_listening(kiss, 20)) << dw.log();
    ASSERT_EQ(dw.log().find("Invalid port"), std::string::npos) << dw.log();

    Script script;
    KissProxy proxy(kiss, [&script](int from, const ax25_ref::Decoded& f) { return script(from, f); });
    ASSERT_TRUE(proxy.ok());
    const std::string text = file_text();
    Channel unused("direwolf");
    const std::string common = "txdelay 100\nfrack 3\nretry 15\npaclen 128\nmaxframe 4\n";
    Station a(unused, "mycall AAA1\n" + common, {}, {"VEK_MODEM=kiss:tcp:127.0.0.1:" + std::to_string(proxy.port())});
    Station b(unused, "mycall BBB2\n" + common, {{"one.txt", text}},
              {"VEK_MODEM=afsk:in=udp:" + std::to_string(b_audio) +
               ";out=udp:127.0.0.1:" + std::to_string(bridge.station_port())});
    ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.err();
    ASSERT_NE(b.wait_for_screen("| BBB2", 15), "") << b.err();

    ASSERT_EQ(capture_and_connect(a, "BBB2"), "");
    ASSERT_NE(a.wait_for_screen("***** CONNECTED to BBB2", 90), "")
        << a.screen() << a.err() << b.err() << dw.log() << "audio bytes " << bridge.audio_bytes();
    ASSERT_NE(b.wait_for_screen("***** CONNECTED to AAA1", 30), "") << b.screen();

    a.keys("hello from the KISS station\r");
    ASSERT_NE(b.wait_for_screen("hello from the KISS station", 60), "") << b.screen() << tail(dw.log());
    b.keys("and hello from the sound card\r");
    ASSERT_NE(a.wait_for_screen("and hello from the sound card", 60), "") << a.screen() << tail(dw.log());

    a.keys("//type one.txt\r");
    if (a.wait_for_screen(">> EOF", 120) == "") {
      a.terminate();
      b.terminate();
      FAIL() << a.screen() << a.err() << b.err() << tail(dw.log());
    }
    // The sender polls once its last frames go unacknowledged; parting
    // before that would leave the poll's answer untested.
    for (int i = 0; i < 600 && script.answer_lost.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a.keys(kAltD);
    EXPECT_NE(a.wait_for_screen("***** DISCONNECTED from BBB2", 60), "") << a.screen();
    a.keys(kAltL);
    const std::string captured = wait_for_capture(a.dir(), ">> EOF", 15);
    EXPECT_NE(captured.find(text + "\n>> EOF"), std::string::npos) << captured.size() << " bytes captured";
    const int status = a.terminate();
    EXPECT_TRUE(status >= 0 && status < 1000) << status;
    EXPECT_NE(a.err().find("KISS errors 0"), std::string::npos) << a.err();
    // Every scripted loss happened, and the KISS station's counts agree
    // with what the proxy saw of it.
    EXPECT_EQ(script.iframe_lost.load(), 1);
    EXPECT_GE(script.rr_lost.load(), 1);
    EXPECT_EQ(script.answer_lost.load(), 1);
    EXPECT_EQ(proxy.undecoded(), 0);
    EXPECT_EQ(count_after(a.err(), "frames sent "), proxy.heard(kStation)) << a.err();
    EXPECT_EQ(count_after(a.err(), ", received "), proxy.passed(kTnc)) << a.err();
  }
  fs::remove_all(dir);
}

}  // namespace
