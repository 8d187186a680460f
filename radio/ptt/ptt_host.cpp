// The kernel behind the PTT keyers, and the guard process that unkeys a
// device once the program is gone, however it ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "radio/ptt/ptt_lines.h"

namespace radio {
namespace {

std::string errno_text() { return std::strerror(errno); }

// Only async-signal-safe calls: the program may have threads.
[[noreturn]] void guard_main(int device, int pipe_read, const PttRelease& release) {
  // Ctrl-C reaches the whole process group; the guard must outlive the
  // program to release after it.
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) signal(signo, SIG_IGN);
  // Out of the way first, so that neither lands on the other's number.
  const int dev_high = fcntl(device, F_DUPFD, 10);
  const int pipe_high = fcntl(pipe_read, F_DUPFD, 10);
  if (dev_high < 0 || pipe_high < 0 || dup2(dev_high, 3) < 0 || dup2(pipe_high, 4) < 0) _exit(1);
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  // Nothing else of the program's stays open here: another guard's pipe
  // would otherwise never see its end.
  close_range(5, ~0U, 0);
  char byte;
  for (;;) {
    const ssize_t n = read(4, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  if (release.kind == PttRelease::kModemLines) {
    int bits = release.bits;
    ioctl(3, TIOCMBIC, &bits);
  } else {
    ssize_t unused = write(3, release.data.data(), release.data.size());
    (void)unused;
  }
  _exit(0);
}

class KernelPttHost final : public PttHost {
 public:
  int open_device(const std::string& path, bool serial, std::string* why) override {
    const int flags = serial ? O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC : O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
      *why = "cannot open " + path + ": " + errno_text();
      return -1;
    }
    if (serial && !isatty(fd)) {
      *why = path + " is not a serial line";
      close(fd);
      return -1;
    }
    return fd;
  }

  bool modem_lines(int fd, bool set, int bits, std::string* why) override {
    if (ioctl(fd, set ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    *why = errno_text();
    return false;
  }

  bool write_report(int fd, const std::uint8_t* data, std::size_t n, std::string* why) override {
    for (;;) {
      const ssize_t done = write(fd, data, n);
      if (done == static_cast<ssize_t>(n)) return true;
      if (done < 0 && errno == EINTR) continue;
      *why = done < 0 ? errno_text() : "short write";
      return false;
    }
  }

  int start_guard(int fd, const PttRelease& release) override {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
      close(p[0]);
      close(p[1]);
      return -1;
    }
    if (pid == 0) {
      close(p[1]);
      guard_main(fd, p[0], release);
    }
    close(p[0]);
    std::lock_guard<std::mutex> hold(lock_);
    guards_[p[1]] = pid;
    return p[1];
  }

  void stop_guard(int handle) override {
    pid_t pid = -1;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = guards_.find(handle);
      if (it == guards_.end()) return;
      pid = it->second;
      guards_.erase(it);
    }
    close(handle);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  void close_device(int fd) override { close(fd); }

 private:
  std::mutex lock_;
  std::map<int, pid_t> guards_;  // pipe write end -> guard process
};

}  // namespace

PttHost& real_ptt_host() {
  static KernelPttHost host;
  return host;
}

}  // namespace radio
