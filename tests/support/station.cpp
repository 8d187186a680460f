// Spawning and watching vek processes.
#include "tests/support/station.h"
#include "tests/support/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace station {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<int> channels_made{0};

}  // namespace

std::string read_capture(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "cap.txt") {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
  }
  return "";
}

long count_after(const std::string& err, const std::string& label) {
  const std::size_t at = err.find(label);
  if (at == std::string::npos) return -1;
  long n = -1;
  return std::sscanf(err.c_str() + at + label.size(), "%ld", &n) == 1 ? n : -1;
}

std::string wait_for_capture(const std::string& dir, const std::string& text, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string captured = read_capture(dir);
  while (captured.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    captured = read_capture(dir);
  }
  return captured;
}

std::string build_binary(const std::string& name) {
  // The test binaries are built beside the programs.
  if (const char* dir = std::getenv("VEK_BINARY_DIR")) return std::string(dir) + "/" + name;
  std::error_code ec;
  return (fs::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

std::string vek_binary() { return build_binary("vek"); }

Channel::Channel(const std::string& tag)
    : name_("test-" + std::to_string(getpid()) + "-" + std::to_string(channels_made++) + "-" + tag) {
  if (name_.size() > 32) name_.resize(32);
  shm_unlink(("/vek-sim-" + name_).c_str());
}

Channel::~Channel() { shm_unlink(("/vek-sim-" + name_).c_str()); }

Station::Station(const Channel& channel, const std::string& config,
                 const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& env) {
  dir_ = scratch::make_dir("station");
  std::ofstream(dir_ + "/VEK.CFG") << config;
  for (const auto& [name, text] : files) std::ofstream(dir_ + "/" + name) << text;
  dump_ = dir_ + "/screen.txt";
  int in[2];
  if (pipe(in) != 0) std::abort();
  const std::string exe = vek_binary();
  const std::string modem = channel.modem();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    if (chdir(dir_.c_str()) != 0) _exit(120);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(120);
    dup2(out, 1);
    dup2(err, 2);
    setenv("VEK_SCREEN", "headless", 1);
    setenv("VEK_SCREEN_DUMP", dump_.c_str(), 1);
    setenv("VEK_MODEM", modem.c_str(), 1);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl(exe.c_str(), exe.c_str(), "-a", static_cast<char*>(nullptr));
    _exit(121);
  }
  close(in[0]);
  keys_fd_ = in[1];
  signal(SIGPIPE, SIG_IGN);  // a station that ended must not end the test
}

Station::~Station() {
  if (running()) {
    kill(pid_, SIGCONT);
    if (terminate(5) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (keys_fd_ >= 0) close(keys_fd_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void Station::keys(const std::string& bytes) const { (void)!write(keys_fd_, bytes.data(), bytes.size()); }

bool catches_dump_signal(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGUSR1 - 1)) & 1u;
    }
  }
  return false;
}

std::string Station::screen() {
  std::error_code ec;
  fs::remove(dump_, ec);
  for (int i = 0; i < 500 && !catches_dump_signal(pid_); ++i) {
    if (!running()) return "";
    pause_ms(10);
  }
  if (!catches_dump_signal(pid_)) return "";
  kill(pid_, SIGUSR1);
  // The dump is written whole under another name and renamed into place.
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(dump_, ec)) return slurp(dump_);
    pause_ms(10);
  }
  return "";
}

std::string Station::wait_for_screen(const std::function<bool(const std::string&)>& test, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    const std::string s = screen();
    if (!s.empty() && test(s)) return s;
    pause_ms(100);
  } while (std::chrono::steady_clock::now() < until && running());
  return "";
}

std::string capture_and_connect(Station& station, const std::string& call) {
  station.keys(kAltL);
  if (station.wait_for_screen("Capture file? -->", 10) == "") return "no capture prompt:\n" + station.screen();
  station.keys("cap.txt\r");
  station.keys(kAltC);
  if (station.wait_for_screen("Connect to -->", 10) == "") return "no connect prompt:\n" + station.screen();
  station.keys(call + "\r");
  return "";
}

std::string Station::wait_for_screen(const std::string& text, double seconds) {
  return wait_for_screen([&](const std::string& s) { return s.find(text) != std::string::npos; }, seconds);
}

void Station::stop_for(int ms) const {
  kill(pid_, SIGSTOP);
  pause_ms(ms);
  kill(pid_, SIGCONT);
}

std::string Station::err() const { return slurp(dir_ + "/stderr.txt"); }

bool Station::running() {
  if (status_ != -2) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    return false;
  }
  return true;
}

int Station::terminate(double seconds) { return end_by_signal(SIGTERM, seconds); }

int Station::end_by_signal(int signo, double seconds) {
  if (running()) kill(pid_, signo);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (running() && std::chrono::steady_clock::now() < until) pause_ms(10);
  return running() ? -1 : status_;
}

namespace {

// Runs a program, returns what it wrote on standard output.
std::string run(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

Terminal::Terminal(const Channel& channel, const std::string& config,
                   const std::vector<std::pair<std::string, std::string>>& files, const std::string& program,
                   int columns, int lines) {
  dir_ = scratch::make_dir("term");
  std::ofstream(dir_ + "/VEK.CFG") << config;
  for (const auto& [name, text] : files) std::ofstream(dir_ + "/" + name) << text;
  // No status bar: the program needs all 25 rows. The pane stays after the
  // program ends so that its last screen can still be read.
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
  socket_ = dir_ + "/tmux.sock";
  const std::string command = "cd " + shell_quote(dir_) + " && exec env VEK_MODEM=" + shell_quote(channel.modem()) +
                              " LANG=C.UTF-8 TERM=tmux-256color " +
                              (program.empty() ? shell_quote(vek_binary()) + " -a" : program);
  run({"tmux", "-S", socket_, "-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "vek", "-x",
       std::to_string(columns), "-y", std::to_string(lines), command});
  started_ = run({"tmux", "-S", socket_, "list-sessions"}).find("vek") != std::string::npos;
}

Terminal::~Terminal() {
  run({"tmux", "-S", socket_, "kill-server"});
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string Terminal::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

void Terminal::type(const std::string& text) const { tmux({"send-keys", "-t", "vek", "-l", text}); }

void Terminal::key(const std::string& name) const { tmux({"send-keys", "-t", "vek", name}); }

std::string Terminal::screen() const { return tmux({"capture-pane", "-p", "-t", "vek"}); }

std::string Terminal::wait_for_screen(const std::string& text, double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    const std::string s = screen();
    if (s.find(text) != std::string::npos) return s;
    pause_ms(100);
  } while (std::chrono::steady_clock::now() < until);
  return "";
}

bool Terminal::running() const {
  return tmux({"display-message", "-p", "-t", "vek", "#{pane_dead}"}).rfind("0", 0) == 0;
}

bool Terminal::cursor_visible() const {
  return tmux({"display-message", "-p", "-t", "vek", "#{cursor_flag}"}).rfind("1", 0) == 0;
}

std::vector<std::string> screen_lines(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace station
