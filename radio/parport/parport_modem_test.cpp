// The real printer port, through a recording stand-in for the ppdev
// driver: what reaches the driver for every register access, what is left
// on the pins at release (also after a crash), and the failures named.
#include "radio/parport/parport_modem.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Puts a recording driver under ParportModem and compares the sequence of calls that reaches it.
// The fake functions share the global drv: a test sets registers and errors there, and the calls
// are appended to drv.calls with the byte they carried. The tests take a port through the emulated
// bus, through patterns of writes and interrupts, through a crash in a forked child and through
// failing opens. One port can be claimed at a time, so each has to be let go before the next open.
struct Call {
  unsigned long request;  // 0: open, 1: close
  int value;              // the byte passed or returned; -1 none
  bool operator==(const Call&) const = default;
};

struct Driver {
  std::vector<Call> calls;
  int open_errno = 0, claim_errno = 0, excl_errno = 0;
  bool ppdev_loaded = true;
  std::uint8_t data = 0x3C, status = 0x5A, control = 0x0B;
  std::string opened;
  int report_fd = -1;  // a crash test's child writes its calls here
};
// PpdevOps holds plain function pointers, which carry no state of their own, so the fake's state
// is global and every test and table row starts by resetting it.
Driver drv;

void record(unsigned long request, int value) {
  drv.calls.push_back({request, value});
  // The child's vector dies with it, so each call also goes out at once through write, with no
  // stdio buffer to lose in the crash.
  if (drv.report_fd >= 0) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lx %d\n", request, value);
    (void)!write(drv.report_fd, line, static_cast<std::size_t>(n));
  }
}

int fake_open(const char* path, int) {
  drv.opened = path;
  if (drv.open_errno) {
    errno = drv.open_errno;
    return -1;
  }
  record(0, -1);
  return 42;
}

int fake_ioctl(int fd, unsigned long request, void* arg) {
  EXPECT_EQ(fd, 42);
  auto* byte = static_cast<unsigned char*>(arg);
  int fail = 0;
  if (request == PPEXCL) fail = drv.excl_errno;
  if (request == PPCLAIM) fail = drv.claim_errno;
  if (fail) {
    // Recorded before errno is set, because record may change errno.
    record(request, -1);
    errno = fail;
    return -1;
  }
  switch (request) {
    case PPWDATA: drv.data = *byte; break;
    case PPRDATA: *byte = drv.data; break;
    case PPRSTATUS: *byte = drv.status; break;
    case PPWCONTROL: drv.control = *byte; break;
    case PPRCONTROL: *byte = drv.control; break;
    default: break;
  }
  // Comes after the switch, so a read is recorded with the byte handed back; a null arg, as with
  // PPCLAIM, gives -1.
  record(request, byte ? *byte : -1);
  return 0;
}

int fake_close(int) {
  record(1, -1);
  return 0;
}

bool fake_exists(const char* path) { return std::string(path) == "/sys/module/ppdev" && drv.ppdev_loaded; }

const radio::PpdevOps kFake = {fake_open, fake_ioctl, fake_close, fake_exists};

class ParportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drv = Driver{};
    pc::boot_virtual();
  }
};

TEST_F(ParportTest, EveryRegisterAccessReachesTheDriverUnchanged) {
  std::string why;
  auto port = radio::ParportModem::open("/dev/parport1", &why, kFake);
  ASSERT_TRUE(port) << why;
  EXPECT_EQ(drv.opened, "/dev/parport1");
  EXPECT_EQ(drv.calls, (std::vector<Call>{{0, -1}, {PPEXCL, -1}, {PPCLAIM, -1}, {PPRDATA, 0x3C}}));
  EXPECT_EQ(port->run_ahead(), 0u);
  drv.calls.clear();

  // Through the emulated PC's bus, as the program reaches it.
  pc::attach_port_device(port.get());
  pc::out(0x378, 0xA5);
  EXPECT_EQ(pc::in(0x379), 0x5A);  // not inverted again: the register as read
  drv.data = 0x77;                 // the pins changed under the latch
  EXPECT_EQ(pc::in(0x378), 0x77);
  pc::out(0x37A, 0x04);
  // Differs from the 0x04 just written, so the read must come from the driver and not from a
  // remembered value.
  drv.control = 0xE4;
  EXPECT_EQ(pc::in(0x37A), 0xE4);
  pc::out(0x379, 0xFF);  // the status register cannot be written
  pc::attach_port_device(nullptr);
  EXPECT_EQ(
      drv.calls,
      (std::vector<Call>{{PPWDATA, 0xA5}, {PPRSTATUS, 0x5A}, {PPRDATA, 0x77}, {PPWCONTROL, 0x04}, {PPRCONTROL, 0xE4}}));
}

TEST_F(ParportTest, ReleaseLeavesTheLatchAsTheProgramLastLeftItIdle) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::uint8_t>> writes;  // interrupts on?, value
    bool end_with_sti;
    int left;
  };
  // The first write sets the idle value; after that it changes when an access finds interrupts on
  // again. In the middle of a burst, 0x00 is idle, then 0x02, 0x03 and 0x02 change the latch
  // alone, and 0x00 is left. After a burst, the latch holds 0x01 at the closing status read, so
  // 0x01 is left.
  const std::vector<Case> cases = {
      {"never written: as found", {}, false, 0x3C},
      {"the start-up unkeying", {{true, 0x00}}, false, 0x00},
      {"keyed before a burst", {{true, 0x00}, {true, 0x02}}, false, 0x00},
      {"in the middle of a burst", {{true, 0x00}, {true, 0x02}, {false, 0x03}, {false, 0x02}}, false, 0x00},
      {"after a burst", {{true, 0x00}, {true, 0x02}, {false, 0x03}, {false, 0x01}}, true, 0x01},
      {"inverted PTT, after a burst", {{true, 0x02}, {true, 0x00}, {false, 0x01}, {false, 0x03}}, true, 0x03},
  };
  for (const Case& c : cases) {
    drv = Driver{};
    pc::boot_virtual();
    std::string why;
    auto port = radio::ParportModem::open("/dev/parport0", &why, kFake);
    ASSERT_TRUE(port) << why;
    pc::Clocks t = 1000;
    for (const auto& [enabled, value] : c.writes) {
      if (enabled) {
        pc::sti();
      } else {
        pc::cli();
      }
      port->write_data(t += 100, value);
    }
    if (c.end_with_sti) {
      // The modem samples the interrupt flag at register accesses, so sti goes unnoticed until the
      // read that follows.
      pc::sti();
      port->read_status(t += 100);  // the program looks at carrier again
    }
    drv.calls.clear();
    port.reset();
    EXPECT_EQ(drv.calls, (std::vector<Call>{{PPWDATA, c.left}, {PPRELEASE, -1}, {1, -1}})) << c.name;
    pc::sti();
  }
}

TEST_F(ParportTest, ACrashUnkeysAndReleases) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    drv = Driver{};
    drv.report_fd = pipe_fds[1];
    std::string why;
    auto port = radio::ParportModem::open("/dev/parport0", &why, kFake);
    if (!port) _exit(3);
    port->write_data(10, 0x00);
    port->write_data(20, 0x02);  // PTT keyed
    pc::cli();
    port->write_data(30, 0x03);
    // abort runs no destructors, so the release seen by the parent can come only from the signal
    // handler.
    std::abort();
  }
  // With the parent's write end still open, the read loop below would never see the end of the
  // pipe.
  close(pipe_fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The handler has to pass the signal on: the child must still die of SIGABRT and not exit
  // normally.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  char tail[64];
  std::snprintf(tail, sizeof tail, "%lx 3\n%lx 0\n%lx -1\n", static_cast<unsigned long>(PPWDATA),
                static_cast<unsigned long>(PPWDATA), static_cast<unsigned long>(PPRELEASE));
  // Output shorter than the tail would wrap the subtraction below and make substr throw.
  ASSERT_GE(out.size(), std::string(tail).size()) << out;
  EXPECT_EQ(out.substr(out.size() - std::string(tail).size()), tail) << out;
}

TEST_F(ParportTest, FailuresNameTheDeviceAndTheCause) {
  struct Case {
    const char* name;
    int open_errno, excl_errno, claim_errno;
    bool loaded;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"no module", ENOENT, 0, 0, false,
       "/dev/parport3: no such device, and the ppdev module is not loaded (modprobe ppdev)"},
      {"no port", ENOENT, 0, 0, true, "/dev/parport3: no such device (no parallel port by that number)"},
      {"nothing behind", ENXIO, 0, 0, true, "/dev/parport3: no port behind this device"},
      {"permission", EACCES, 0, 0, true, "/dev/parport3: permission denied"},
      {"busy", 0, EBUSY, 0, true, "/dev/parport3: port busy"},
      {"busy at claim", 0, 0, ENXIO, true, "/dev/parport3: port busy"},
      {"other", 0, 0, EIO, true, "/dev/parport3: cannot claim the port: Input/output error"},
  };
  for (const Case& c : cases) {
    drv = Driver{};
    drv.open_errno = c.open_errno;
    drv.excl_errno = c.excl_errno;
    drv.claim_errno = c.claim_errno;
    drv.ppdev_loaded = c.loaded;
    std::string why;
    EXPECT_EQ(radio::ParportModem::open("/dev/parport3", &why, kFake), nullptr) << c.name;
    // A prefix test, since several rows give just the start of the message.
    EXPECT_EQ(why.rfind(c.text, 0), 0u) << c.name << ": " << why;
    // A failed open records nothing, so calls is empty and back() would be undefined. After a
    // failed claim the last call must be the close.
    if (c.open_errno == 0) {
      EXPECT_EQ(drv.calls.back(), (Call{1, -1})) << c.name << ": closed again";
    }
  }
}

}  // namespace
