// Choosing the host console, the signals that end or dump a run, and
// putting the terminal back however the program ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pc/board.h"
#include "pc/console/host_side.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct HostSide {
  std::unique_ptr<HostConsole> console;
  bool terminal = false;
  std::string dump_path;  // headless only
  bool ending = false;    // exit_program already called for a signal
  bool dump_failed = false;
};

HostSide host;

volatile std::sig_atomic_t exit_signal = 0;
volatile std::sig_atomic_t dump_requested = 0;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Crash signals: the terminal's modes are put back, then whatever handled
// them before (a sanitizer's report, say) or the default action follows.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Other signals whose default action ends the process: the same, but only
// where nobody else has claimed them.
// (SIGUSR1 asks for the screen dump, on a terminal too, where it does nothing.)
constexpr int kEndingByDefault[] = {SIGQUIT, SIGXCPU, SIGXFSZ, SIGUSR2, SIGALRM};

struct SavedAction {
  int signo;
  struct sigaction action;
};
SavedAction saved_actions[32];
int saved_count = 0;

extern "C" void on_end_signal(int signo) {
  if (exit_signal != 0) {
    // A second request before the program got round to ending: end now.
    terminal_restore_from_signal();
    _exit(128 + signo);
  }
  exit_signal = signo;
}

extern "C" void on_dump_signal(int) { dump_requested = 1; }

// Handlers found for the fatal signals (a sanitizer's, say): called after
// the terminal is back.
struct sigaction fatal_previous[NSIG];

extern "C" void on_fatal_signal(int signo, siginfo_t* info, void* context) {
  terminal_restore_from_signal();
  const struct sigaction& previous = fatal_previous[signo];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signo, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signo);
  } else if (previous.sa_handler == SIG_DFL) {
    std::signal(signo, SIG_DFL);
    std::raise(signo);
  }
}

void install_fatal(int signo, bool only_if_default) {
  struct sigaction old {};
  if (sigaction(signo, nullptr, &old) != 0) return;
  if (only_if_default && (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))) return;
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  SavedAction& saved = saved_actions[saved_count++];
  saved.signo = signo;
  sigaction(signo, &action, &saved.action);
  fatal_previous[signo] = saved.action;
}

// Only where the signal still has its default action: one ignored (as
// nohup does with SIGHUP) or handled elsewhere stays so.
void install(int signo, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(signo, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a sleeping poll() returns at once
  SavedAction& saved = saved_actions[saved_count++];
  saved.signo = signo;
  saved.action = old;
  sigaction(signo, &action, nullptr);
}

void restore_signals() {
  while (saved_count > 0) {
    --saved_count;
    sigaction(saved_actions[saved_count].signo, &saved_actions[saved_count].action, nullptr);
  }
}

const char* program_name() { return program_invocation_short_name; }

// Readers never see half a screen: a regular file is replaced whole.
bool write_dump(const std::string& path, const std::string& text) {
  struct stat st {};
  bool plain = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  std::string target = plain ? path + ".tmp" + std::to_string(getpid()) : path;
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 && plain) {  // no room for a new file beside it: write it in place
    plain = false;
    target = path;
    fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = close(fd) == 0 && done == text.size();
  if (!plain) return ok;
  if (!ok || std::rename(target.c_str(), path.c_str()) != 0) {
    unlink(target.c_str());
    return false;
  }
  return true;
}

void stop_at_exit() { stop_host_console(); }

}  // namespace

void console_serve_dump() {
  if (dump_requested) {
    dump_requested = 0;
    dump_screen();
  }
}

bool end_requested() { return exit_signal != 0; }

void console_handle_signals() {
  console_serve_dump();
  if (exit_signal != 0 && !host.ending) {
    host.ending = true;
    exit_program(128 + exit_signal);
  }
}

bool start_host_console(int rows_used) {
  if (host.console) return true;
  const char* mode = std::getenv("VEK_SCREEN");
  const std::string screen = mode ? mode : "";
  const bool headless = screen == "headless";
  if (!headless && !screen.empty() && screen != "terminal") {
    std::fprintf(stderr, "%s: VEK_SCREEN=%s is not known; use terminal or headless\n", program_name(), screen.c_str());
    return false;
  }
  // Ours before the console starts: ncurses then leaves these signals alone.
  exit_signal = 0;
  dump_requested = 0;
  host.ending = false;
  for (int signo : kEndSignals) install(signo, on_end_signal, 0);
  install(SIGUSR1, on_dump_signal, 0);
  if (headless) {
    host.console.reset(make_headless_console());
    const char* dump = std::getenv("VEK_SCREEN_DUMP");
    host.dump_path = dump ? dump : "";
    // The same file however the program moves about later.
    if (!host.dump_path.empty() && host.dump_path[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) != nullptr) host.dump_path = std::string(cwd) + "/" + host.dump_path;
    }
    host.terminal = false;
  } else {
    for (int signo : kCrashSignals) install_fatal(signo, false);
    for (int signo : kEndingByDefault) install_fatal(signo, true);
    std::string error;
    host.console.reset(make_terminal_console(rows_used, &error));
    if (!host.console) {
      restore_signals();
      std::fprintf(stderr, "%s: %s\n", program_name(), error.c_str());
      return false;
    }
    host.terminal = true;
  }
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(stop_at_exit);
  }
  return true;
}

namespace {

void dump_text(const std::string& text) {
  if (host.dump_path.empty()) return;
  if (!write_dump(host.dump_path, text) && !host.dump_failed) {
    host.dump_failed = true;
    std::fprintf(stderr, "%s: cannot write the screen to %s: %s\n", program_name(), host.dump_path.c_str(),
                 std::strerror(errno));
  }
}

// What the dump at the end shows: after a failed run the screen its user
// last read; after a program that ended by erasing the screen, the picture
// the erase wiped (a script wants the last state, not a blank); else the
// screen as it is.
std::string final_screen(bool failed) {
  if (failed) {
    std::string kept = screen_at_key_wait();
    if (!kept.empty()) return kept;
  }
  const std::string blank(kRows, '\n');
  const std::string now = screen_text();
  const std::string wiped = screen_before_erase();
  if (now == blank && !wiped.empty() && wiped != blank) return wiped;
  return now;
}

}  // namespace

void stop_host_console(bool failed) {
  if (!host.console) return;
  if (!host.terminal) dump_text(final_screen(failed));
  host.console.reset();
  restore_signals();
  exit_signal = 0;  // served, or too late to matter
  host.dump_path.clear();
  if (failed) std::fputs(console_text().c_str(), stderr);
}

void dump_screen() { dump_text(screen_text()); }

HostConsole* host_console() { return host.console.get(); }

}  // namespace pc
