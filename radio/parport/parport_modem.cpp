// The real printer port through ppdev: claim, register access, release.
#include "radio/parport/parport_modem.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "pc/pc.h"

namespace radio {
namespace {

// Turns register accesses into ppdev ioctls while keeping track of the data value to leave on the
// pins. open claims the port, reads the latch, fills the file-wide claimed record and then
// installs the crash handlers. Each register access passes through note_access first, which copies
// the current idle value into claimed, because a signal handler has no object to ask. release and
// on_crash both go through release_claimed, where held lets the first one act and turns the other
// away.
int system_open(const char* path, int flags) { return ::open(path, flags); }
int system_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int system_close(int fd) { return ::close(fd); }
bool system_exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

const PpdevOps kSystem = {system_open, system_ioctl, system_close, system_exists};

// The one claimed port, for the crash handler.
struct Claimed {
  const PpdevOps* ops = nullptr;
  volatile int fd = -1;
  volatile unsigned char idle = 0;
  volatile std::sig_atomic_t held = 0;
};
Claimed claimed;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, SIGQUIT};
struct sigaction previous[NSIG];
bool handlers_in = false;

void release_claimed() {
  if (!claimed.held) return;
  // Cleared before the ioctls, so that a second crash signal arriving during them finds nothing
  // left to release.
  claimed.held = 0;
  unsigned char idle = claimed.idle;
  // The latch is written while the port is still claimed, since ppdev refuses register access
  // after PPRELEASE.
  claimed.ops->ioctl(claimed.fd, PPWDATA, &idle);
  claimed.ops->ioctl(claimed.fd, PPRELEASE, nullptr);
}

extern "C" void on_crash(int signo, siginfo_t* info, void* context) {
  release_claimed();  // ioctl is a plain system call: safe here
  const struct sigaction& old = previous[signo];
  if (old.sa_flags & SA_SIGINFO) {
    old.sa_sigaction(signo, info, context);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(signo);
  } else if (old.sa_handler == SIG_DFL) {
    // SA_NODEFER leaves the signal unblocked here, so with the default action back the raise ends
    // the process at once, and its parent sees the original signal.
    std::signal(signo, SIG_DFL);
    std::raise(signo);
  }
}

// The end signals (INT, TERM, HUP) are the console's: they end the run
// cleanly, and the release follows as the modem is detached.
void install_handlers() {
  // A second install would save on_crash itself in previous, and the handler would then call
  // itself without end.
  if (handlers_in) return;
  handlers_in = true;
  for (int signo : kCrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(signo, &action, &previous[signo]);
  }
}

void remove_handlers() {
  if (!handlers_in) return;
  handlers_in = false;
  for (int signo : kCrashSignals) sigaction(signo, &previous[signo], nullptr);
}

std::string open_failure(const std::string& device, int err, const PpdevOps& ops) {
  switch (err) {
    case ENOENT:
      if (!ops.exists("/sys/module/ppdev"))
        return device + ": no such device, and the ppdev module is not loaded (modprobe ppdev)";
      return device + ": no such device (no parallel port by that number)";
    case ENXIO:
    case ENODEV: return device + ": no port behind this device";
    case EACCES:
    case EPERM: return device + ": permission denied (the user needs the group that owns it, usually lp)";
    default: return device + ": " + std::strerror(err);
  }
}

}  // namespace

const PpdevOps& ppdev_system() { return kSystem; }

std::unique_ptr<ParportModem> ParportModem::open(std::string_view device, std::string* why, const PpdevOps& ops) {
  const std::string dev(device);
  if (dev.empty()) {
    *why = "expected parport:/dev/parportN";
    return nullptr;
  }
  // claimed holds a single port, so a second one would overwrite what the crash handler needs to
  // release the first.
  if (claimed.held) {
    *why = dev + ": a printer port is already claimed by this program";
    return nullptr;
  }
  const int fd = ops.open(dev.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *why = open_failure(dev, errno, ops);
    return nullptr;
  }
  // Exclusive, so that the claim cannot wait for another holder.
  if (ops.ioctl(fd, PPEXCL, nullptr) != 0 || ops.ioctl(fd, PPCLAIM, nullptr) != 0) {
    // Saved before the close, which may overwrite errno.
    const int err = errno;
    ops.close(fd);
    // ENXIO counts as busy here, whereas from open it means that no port is behind the device.
    if (err == EBUSY || err == ENXIO || err == EAGAIN) {
      *why = dev + ": port busy (another driver or program holds it; the lp module, say: rmmod lp)";
    } else {
      *why = dev + ": cannot claim the port: " + std::strerror(err);
    }
    return nullptr;
  }
  std::unique_ptr<ParportModem> m(new ParportModem);
  m->ops_ = &ops;
  m->device_ = dev;
  m->fd_ = fd;
  m->claimed_ = true;
  unsigned char now = 0;
  // Until the program writes, the value found is the one to restore: a latch at 0x3C goes back to
  // 0x3C. If the read fails, both values stay 0.
  if (ops.ioctl(fd, PPRDATA, &now) == 0) m->data_ = now;
  m->idle_data_ = m->data_;
  claimed.ops = &ops;
  claimed.fd = fd;
  claimed.idle = m->idle_data_;
  // Set last, once the fields that release_claimed reads are filled in.
  claimed.held = 1;
  install_handlers();
  return m;
}

ParportModem::~ParportModem() {
  release();
  if (fd_ >= 0) ops_->close(fd_);
}

void ParportModem::release() {
  if (!claimed_) return;
  // From here on the accessors skip the driver: writes are dropped, status reads give 0xFF, and
  // data and control reads give the latched value.
  claimed_ = false;
  if (claimed.fd == fd_) {
    claimed.idle = idle_data_;
    release_claimed();
    remove_handlers();
  }
}

void ParportModem::failed(const char* what) {
  ++failures_;
  if (failure_told_) return;
  failure_told_ = true;
  pc::device_message(device_ + ": " + what + " failed: " + std::strerror(errno));
}

// The latch value to leave behind: what the program wrote first (its
// unkeying at start-up), then whatever the latch held when interrupts came
// back on after a burst (the program unkeys before that).
void ParportModem::note_access(bool writing_data, std::uint8_t value) {
  const bool enabled = pc::interrupts_enabled();
  // Done before data_ takes the new value, so a write that is itself the first access after a
  // burst does not count as idle: after 0x03 and 0x01 with interrupts off, a write of 0x02 with
  // them on gives idle 0x01.
  if (enabled && !was_enabled_) idle_data_ = data_;
  was_enabled_ = enabled;
  if (writing_data) {
    if (!wrote_any_) idle_data_ = value;
    wrote_any_ = true;
    data_ = value;
  }
  claimed.idle = idle_data_;
}

void ParportModem::write_data(pc::Clocks /*t*/, std::uint8_t value) {
  note_access(true, value);
  if (!claimed_) return;
  unsigned char v = value;
  if (ops_->ioctl(fd_, PPWDATA, &v) != 0) failed("PPWDATA");
}

std::uint8_t ParportModem::read_status(pc::Clocks /*t*/) {
  note_access(false, 0);
  unsigned char v = 0xFF;
  if (claimed_ && ops_->ioctl(fd_, PPRSTATUS, &v) != 0) failed("PPRSTATUS");
  return v;
}

void ParportModem::write_control(pc::Clocks /*t*/, std::uint8_t value) {
  note_access(false, 0);
  if (!claimed_) return;
  unsigned char v = value;
  if (ops_->ioctl(fd_, PPWCONTROL, &v) != 0) failed("PPWCONTROL");
}

std::uint8_t ParportModem::read_data(pc::Clocks /*t*/, std::uint8_t latched) {
  note_access(false, 0);
  unsigned char v = latched;
  if (claimed_ && ops_->ioctl(fd_, PPRDATA, &v) != 0) failed("PPRDATA");
  return v;
}

std::uint8_t ParportModem::read_control(pc::Clocks /*t*/, std::uint8_t latched) {
  note_access(false, 0);
  unsigned char v = latched;
  if (claimed_ && ops_->ioctl(fd_, PPRCONTROL, &v) != 0) failed("PPRCONTROL");
  return v;
}

}  // namespace radio
