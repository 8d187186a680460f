// PTT: the calls each form makes on the device (recorded through the
// seam), the CM108 report bytes from the chip's data sheet, the
// transmit time-out, the guard that unkeys after the program died, and the
// kernel calls on a serial line, through a pseudo-terminal standing in.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "radio/ptt/ptt_lines.h"

namespace {
// The pseudo-terminal standing in for a serial line; 0 while none does.
dev_t stand_in_line = 0;
}  // namespace

// A pseudo-terminal has no modem lines: the kernel's requests for them on
// the stand-in are answered here instead, by writing what was asked onto
// the line itself, to be read at its other end (from this process and from
// a guard process alike). Everything else goes to the kernel.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  struct stat st {};
  if ((request == TIOCMBIS || request == TIOCMBIC) && stand_in_line != 0 && fstat(fd, &st) == 0 &&
      st.st_rdev == stand_in_line) {
    const int bits = *static_cast<const int*>(arg);
    char said[32] = "";  // no allocation: a guard process may call this
    if (bits & TIOCM_RTS) std::strcat(said, "RTS");
    if (bits & TIOCM_DTR) std::strcat(said, "DTR");
    std::strcat(said, request == TIOCMBIS ? " up\n" : " down\n");
    const auto n = static_cast<ssize_t>(std::strlen(said));
    return write(fd, said, static_cast<std::size_t>(n)) == n ? 0 : -1;
  }
  return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

namespace {

using namespace std::chrono_literals;

// Every call as a line of text; devices are descriptor 7.
class RecordingHost final : public radio::PttHost {
 public:
  bool fail_open = false, fail_lines = false;
  int open_device(const std::string& path, bool serial, std::string* why) override {
    add("open " + path + (serial ? " serial" : " hid"));
    if (fail_open) {
      *why = "cannot open " + path + ": No such device";
      return -1;
    }
    return 7;
  }
  bool modem_lines(int fd, bool set, int bits, std::string* why) override {
    add(std::string(set ? "set " : "clear ") + bit_name(bits) + " fd " + std::to_string(fd));
    if (fail_lines) *why = "Input/output error";
    return !fail_lines;
  }
  bool write_report(int fd, const std::uint8_t* data, std::size_t n, std::string* why) override {
    (void)why;
    add("write fd " + std::to_string(fd) + hex(data, n));
    return true;
  }
  int start_guard(int fd, const radio::PttRelease& r) override {
    add("guard fd " + std::to_string(fd) + " " +
        (r.kind == radio::PttRelease::kModemLines ? "clear " + bit_name(r.bits)
                                                  : "write" + hex(r.data.data(), r.data.size())));
    return 42;
  }
  void stop_guard(int handle) override { add("stop guard " + std::to_string(handle)); }
  void close_device(int fd) override { add("close fd " + std::to_string(fd)); }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.size();
  }

 private:
  static std::string bit_name(int bits) { return bits == TIOCM_RTS ? "RTS" : bits == TIOCM_DTR ? "DTR" : "?"; }
  static std::string hex(const std::uint8_t* d, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, " %02X", d[i]);
      s += b;
    }
    return s;
  }
  void add(std::string s) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(s));
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

// Every change at once, and a time-out far away.
const radio::PttTiming kExact{10s, 0ms};

// The CM108 HID output report (data sheet, "HID output report"): report
// number 0, HID_OR0 = 0 (bits 7-6 "00": GPIO), HID_OR1 = GPIO data,
// HID_OR2 = GPIO direction (1 = output), HID_OR3 = 0.
struct FormCase {
  const char* spec;
  Calls opened;  // open, unkey, guard
  Calls key;     // set(true)
  Calls unkey;   // set(false)
};

const FormCase kForms[] = {
    {"rts:/dev/ttyUSB0",
     {"open /dev/ttyUSB0 serial", "clear RTS fd 7", "guard fd 7 clear RTS"},
     {"set RTS fd 7"},
     {"clear RTS fd 7"}},
    {"dtr:/dev/ttyS1",
     {"open /dev/ttyS1 serial", "clear DTR fd 7", "guard fd 7 clear DTR"},
     {"set DTR fd 7"},
     {"clear DTR fd 7"}},
    {"cm108:/dev/hidraw0",
     {"open /dev/hidraw0 hid", "write fd 7 00 00 00 04 00", "guard fd 7 write 00 00 00 04 00"},
     {"write fd 7 00 00 04 04 00"},
     {"write fd 7 00 00 00 04 00"}},
    {"cm108:/dev/hidraw2:1",
     {"open /dev/hidraw2 hid", "write fd 7 00 00 00 01 00", "guard fd 7 write 00 00 00 01 00"},
     {"write fd 7 00 00 01 01 00"},
     {"write fd 7 00 00 00 01 00"}},
    {"cm108:/dev/hidraw1:4",
     {"open /dev/hidraw1 hid", "write fd 7 00 00 00 08 00", "guard fd 7 write 00 00 00 08 00"},
     {"write fd 7 00 00 08 08 00"},
     {"write fd 7 00 00 00 08 00"}},
    {"cm108:/dev/cm108-ptt:8",
     {"open /dev/cm108-ptt hid", "write fd 7 00 00 00 80 00", "guard fd 7 write 00 00 00 80 00"},
     {"write fd 7 00 00 80 80 00"},
     {"write fd 7 00 00 00 80 00"}},
};

TEST(Ptt, EachFormKeysItsLineAndReleasesItAtTheEnd) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.spec);
    RecordingHost host;
    std::string why;
    auto ptt = radio::open_ptt_with(c.spec, host, kExact, &why);
    ASSERT_TRUE(ptt) << why;
    EXPECT_EQ(host.take(), c.opened);
    ptt->set(true);
    EXPECT_EQ(host.take(), c.key);
    ptt->set(true);  // the modem repeats the level with every data write
    EXPECT_EQ(host.take(), Calls{});
    ptt->set(false);
    EXPECT_EQ(host.take(), c.unkey);
    ptt->set(false);
    EXPECT_EQ(host.take(), Calls{});
    ptt->set(true);
    EXPECT_EQ(host.take(), c.key);
    ptt.reset();  // the program ends while keyed
    Calls end = c.unkey;
    end.push_back("stop guard 42");
    end.push_back("close fd 7");
    EXPECT_EQ(host.take(), end);
  }
}

TEST(Ptt, NoneKeysNothing) {
  RecordingHost host;
  std::string why;
  auto ptt = radio::open_ptt_with("none", host, kExact, &why);
  ASSERT_TRUE(ptt);
  ptt->set(true);
  ptt->set(false);
  ptt.reset();
  EXPECT_EQ(host.take(), Calls{});
}

TEST(Ptt, FormsThatCannotBeUsedAreNamedWithTheReason) {
  struct Bad {
    const char* spec;
    const char* why;
  };
  const char* kinds = "PTT is none, rts:DEVICE, dtr:DEVICE or cm108:/dev/hidrawN[:GPIO]";
  const Bad bad[] = {
      {"", kinds},
      {"vox", kinds},
      {"RTS:/dev/ttyS0", kinds},
      {"gpio:17", kinds},
      {"rts", "name the serial line, as rts:/dev/ttyUSB0"},
      {"dtr:", "name the serial line, as dtr:/dev/ttyUSB0"},
      {"cm108:", "name the HID device, as cm108:/dev/hidraw0 or cm108:/dev/hidraw0:3"},
      {"cm108::3", "name the HID device, as cm108:/dev/hidraw0 or cm108:/dev/hidraw0:3"},
      {"cm108:/dev/hidraw0:0", "the GPIO after the device is 1 to 8"},
      {"cm108:/dev/hidraw0:9", "the GPIO after the device is 1 to 8"},
      {"cm108:/dev/hidraw0:12", "the GPIO after the device is 1 to 8"},
      {"cm108:/dev/hidraw0:", "the GPIO after the device is 1 to 8"},
  };
  for (const Bad& b : bad) {
    RecordingHost host;
    std::string why;
    EXPECT_FALSE(radio::open_ptt_with(b.spec, host, kExact, &why)) << b.spec;
    EXPECT_EQ(why, b.why) << b.spec;
    EXPECT_EQ(host.take(), Calls{}) << b.spec;
  }
}

TEST(Ptt, DevicesThatCannotBeOpenedOrUnkeyedAreRefused) {
  RecordingHost host;
  host.fail_open = true;
  std::string why;
  EXPECT_FALSE(radio::open_ptt_with("rts:/dev/ttyUSB9", host, kExact, &why));
  EXPECT_EQ(why, "cannot open /dev/ttyUSB9: No such device");
  host.fail_open = false;
  host.fail_lines = true;
  host.take();
  EXPECT_FALSE(radio::open_ptt_with("dtr:/dev/ttyUSB0", host, kExact, &why));
  EXPECT_EQ(why, "cannot unkey /dev/ttyUSB0: Input/output error");
  EXPECT_EQ(host.take(), (Calls{"open /dev/ttyUSB0 serial", "clear DTR fd 7", "close fd 7"}));

  // The real kernel: a missing device, and a file that is no serial line.
  const std::string missing = "/nonexistent-" + std::to_string(getpid()) + "/ttyUSB0";
  const struct {
    std::string spec, why;
  } real[] = {
      {"rts:" + missing, "cannot open " + missing + ": No such file or directory"},
      {"cm108:" + missing + ":2", "cannot open " + missing + ": No such file or directory"},
      {"dtr:/dev/null", "/dev/null is not a serial line"},
  };
  for (const auto& r : real) {
    EXPECT_FALSE(radio::open_ptt(r.spec, &why)) << r.spec;
    EXPECT_EQ(why, r.why) << r.spec;
  }
}

TEST(Ptt, AFailingLineIsReportedOnce) {
  pc::boot_virtual();
  RecordingHost host;
  std::string why;
  auto ptt = radio::open_ptt_with("rts:/dev/ttyUSB0", host, kExact, &why);
  ASSERT_TRUE(ptt) << why;
  host.fail_lines = true;  // the USB adapter was pulled
  for (int i = 0; i < 3; ++i) {
    ptt->set(true);
    ptt->set(false);
  }
  EXPECT_EQ(pc::device_messages(), std::vector<std::string>{"PTT rts:/dev/ttyUSB0 failed: Input/output error"});
  pc::boot_virtual();
}

// Polls until the recorded calls reach `n` or five seconds pass.
bool wait_for_calls(RecordingHost& host, std::size_t n) {
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (host.count() < n && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  return host.count() >= n;
}

TEST(Ptt, ATransmitterKeyedTooLongIsReleasedWithAMessage) {
  pc::boot_virtual();  // no device messages left from before
  RecordingHost host;
  std::string why;
  auto ptt = radio::open_ptt_with("dtr:/dev/ttyUSB0", host, radio::PttTiming{100ms, 0ms}, &why);
  ASSERT_TRUE(ptt) << why;
  host.take();

  // Bursts shorter than the time-out, one after another: never cut.
  for (int i = 0; i < 4; ++i) {
    ptt->set(true);
    std::this_thread::sleep_for(60ms);
    ptt->set(false);
  }
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(host.take().size(), 8u);
  EXPECT_TRUE(pc::device_messages().empty());

  ptt->set(true);
  ASSERT_TRUE(wait_for_calls(host, 2));
  EXPECT_EQ(host.take(), (Calls{"set DTR fd 7", "clear DTR fd 7"}));
  EXPECT_EQ(pc::device_messages(),
            std::vector<std::string>{
                "PTT dtr:/dev/ttyUSB0 keyed for more than 0.1 s: transmitter released until the program unkeys"});
  ptt->set(true);  // still the same stuck transmission
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(host.take(), Calls{});
  ptt->set(false);  // the program lets go: passed on, as always
  EXPECT_EQ(host.take(), Calls{"clear DTR fd 7"});
  ptt->set(true);  // a new burst keys again
  EXPECT_EQ(host.take(), Calls{"set DTR fd 7"});
  ptt.reset();
  EXPECT_EQ(host.take(), (Calls{"clear DTR fd 7", "stop guard 42", "close fd 7"}));
  pc::boot_virtual();
}

TEST(Ptt, TheProgramsUnkeyingTakesEffectAfterTheTail) {
  RecordingHost host;
  std::string why;
  auto ptt = radio::open_ptt_with("rts:/dev/ttyUSB0", host, radio::PttTiming{10s, 150ms}, &why);
  ASSERT_TRUE(ptt) << why;
  host.take();
  ptt->set(true);
  EXPECT_EQ(host.take(), Calls{"set RTS fd 7"});
  const auto unkeyed = std::chrono::steady_clock::now();
  ptt->set(false);
  EXPECT_EQ(host.take(), Calls{}) << "released before the tail";
  ASSERT_TRUE(wait_for_calls(host, 1));
  EXPECT_GE(std::chrono::steady_clock::now() - unkeyed, 150ms);
  EXPECT_EQ(host.take(), Calls{"clear RTS fd 7"});

  // A burst that follows within the tail: the transmitter stays keyed.
  ptt->set(true);
  ptt->set(false);
  ptt->set(true);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host.take(), Calls{"set RTS fd 7"});
  ptt->set(false);
  ptt.reset();  // the program ends inside the tail: released at once
  EXPECT_EQ(host.take(), (Calls{"clear RTS fd 7", "stop guard 42", "close fd 7"}));
}

// The real kernel calls on a serial line: a pseudo-terminal stands in for
// it, and tells at its other end which way each call moved the line.
class StandInLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    struct stat st {};
    ASSERT_EQ(fstat(slave_, &st), 0);
    stand_in_line = st.st_rdev;
  }
  void TearDown() override {
    stand_in_line = 0;
    close(master_);
    close(slave_);
  }
  // The changes the line was told of, until `n` came or five seconds passed.
  Calls told(std::size_t n) {
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < n &&
           std::chrono::steady_clock::now() < give_up) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[256];
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got > 0) text.append(buf, static_cast<std::size_t>(got));
    }
    Calls lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  int master_ = -1, slave_ = -1;
  char name_[64] = "";
};

TEST_F(StandInLine, KeyingRaisesTheLineAndUnkeyingLowersIt) {
  for (const char* kind : {"rts", "dtr"}) {
    SCOPED_TRACE(kind);
    const std::string line = std::string(kind) == "rts" ? "RTS" : "DTR";
    std::string why;
    auto ptt = radio::open_ptt_with(std::string(kind) + ":" + name_, radio::real_ptt_host(), kExact, &why);
    ASSERT_TRUE(ptt) << why;
    ptt->set(true);
    ptt->set(false);
    ptt->set(true);
    ptt.reset();  // the program unkeys as it ends, and its guard after it
    EXPECT_EQ(told(6),
              (Calls{line + " down", line + " up", line + " down", line + " up", line + " down", line + " down"}));
  }
}

TEST_F(StandInLine, AProgramThatDiesKeyedIsUnkeyedByItsGuard) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    auto ptt = radio::open_ptt(std::string("rts:") + name_, &why);
    if (!ptt) _exit(3);
    ptt->set(true);
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(told(3), (Calls{"RTS down", "RTS up", "RTS down"}));
}

// A FIFO stands in for /dev/hidrawN: what the keyer and its guard write
// to the device arrives there, in order.
class FakeHidraw : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vek-ptt-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "hidraw").string();
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  void TearDown() override {
    close(reader_);
    std::filesystem::remove_all(dir_);
  }
  // Everything written until every writer closed it (or five seconds).
  std::vector<std::uint8_t> drain() {
    std::vector<std::uint8_t> got;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd p{reader_, POLLIN, 0};
      poll(&p, 1, 100);
      std::uint8_t buf[64];
      const ssize_t n = read(reader_, buf, sizeof buf);
      if (n > 0) got.insert(got.end(), buf, buf + n);
      if (n == 0 && (p.revents & POLLHUP)) break;
    }
    return got;
  }
  std::filesystem::path dir_;
  std::string path_;
  int reader_ = -1;
};

TEST_F(FakeHidraw, AProgramThatDiesKeyedIsUnkeyedByItsGuard) {
  enum End { kKilled, kTerminated, kExitWithoutCleanUp, kAborted };
  for (End end : {kKilled, kTerminated, kExitWithoutCleanUp, kAborted}) {
    SCOPED_TRACE(end);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string why;
      auto ptt = radio::open_ptt("cm108:" + path_ + ":2", &why);
      if (!ptt) _exit(3);
      ptt->set(true);
      switch (end) {
        case kKilled: raise(SIGKILL); break;
        case kTerminated: raise(SIGTERM); break;
        case kAborted:
          signal(SIGABRT, SIG_DFL);
          raise(SIGABRT);
          break;
        case kExitWithoutCleanUp: _exit(0);
      }
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) > 0) << WEXITSTATUS(status);
    const std::vector<std::uint8_t> unkey = {0, 0, 0, 2, 0}, key = {0, 0, 2, 2, 0};
    std::vector<std::uint8_t> want = unkey;
    want.insert(want.end(), key.begin(), key.end());
    want.insert(want.end(), unkey.begin(), unkey.end());
    EXPECT_EQ(drain(), want);
  }
}

TEST_F(FakeHidraw, AProgramThatEndsNormallyUnkeysOnceItselfAndLeavesNoProcessBehind) {
  std::string why;
  auto ptt = radio::open_ptt("cm108:" + path_, &why);
  ASSERT_TRUE(ptt) << why;
  ptt->set(true);
  ptt->set(false);
  ptt->set(true);
  ptt.reset();
  const std::vector<std::uint8_t> unkey = {0, 0, 0, 4, 0}, key = {0, 0, 4, 4, 0};
  std::vector<std::uint8_t> want;
  // Keyed again within the tail: one transmission, released at the end.
  for (const auto* r : {&unkey, &key, &unkey, &unkey}) want.insert(want.end(), r->begin(), r->end());
  EXPECT_EQ(drain(), want);                      // the last from the guard as it goes
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // the guard was reaped
}

}  // namespace
