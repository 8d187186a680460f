// Holds this process's files to a size while it lives, SIGXFSZ ignored, so
// that a write past it fails or is cut short as on a full disk.
//
//   FileSizeLimit limit(20000);  ... writes ...;  limit.lift();
#pragma once
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    old_ = signal(SIGXFSZ, SIG_IGN);
    rlimit r = before_;
    r.rlim_cur = std::min(bytes, before_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    lift();
    signal(SIGXFSZ, old_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Room again.
  void lift() { setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
  sighandler_t old_ = SIG_DFL;
};
