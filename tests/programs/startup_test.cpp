// The vek program as a process: command line, start-up and exit, headless.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/station.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage = "Usage:  VEK {-a} {-p<paramfile>}\n";
const std::string kPressKey = "                     ----- Press any key to continue ------";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads until the write end of the pipe is closed everywhere, so it blocks while the child still
// runs; the tests call it after wait() has seen the child end. What was read is gone from the
// pipe, and a second call returns an empty string.
std::string read_fd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// One vek process in a directory of its own, headless, keys through a pipe.
class Vek {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;  // name, text
  // The files are written before the fork, so the child finds them as soon as it starts. An empty
  // modem string selects a simulated channel named after the process, while any other text goes
  // into VEK_MODEM as it is.
  explicit Vek(const std::vector<std::string>& args, const Files& files = {}, const std::string& modem = "") {
    dir_ = scratch::make_dir("proc");
    for (const auto& [name, text] : files) std::ofstream(dir_ / name) << text;
    dump_ = dir_ / "screen.txt";
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::string exe = std::string(VEK_BINARY_DIR) + "/vek";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // The duplicates on 0, 1 and 2 are enough. A copy of in[1] kept here would stop the child
      // from ever seeing the end of its own input.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      // 120 and 121 tell a failed chdir or execv from the statuses the tests expect of the program
      // itself.
      if (chdir(dir_.c_str()) != 0) _exit(120);
      // Set after the fork, so the environment of the test process and of later children stays as
      // it was.
      setenv("VEK_SCREEN", "headless", 1);
      setenv("VEK_SCREEN_DUMP", dump_.c_str(), 1);
      // getpid() is the child's own number here, and execv keeps it, so runs going on at the same
      // time get different channel names.
      setenv("VEK_MODEM", (modem.empty() ? "sim:startup-" + std::to_string(getpid()) : modem).c_str(), 1);
      std::vector<std::string> words{exe};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // argv points into the strings of words, so it is filled only once words is complete; adding
      // to words later could move them. execv needs the null pointer at the end.
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(121);
    }
    // The parent lets go of the child's ends. With out[1] or err[1] still open here, read_fd would
    // wait for ever even after the child had ended.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    keys_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  // Kills only a child that wait() has not yet reaped. Once status_ is set the process number may
  // belong to another process, so it must not be signalled.
  ~Vek() {
    if (pid_ > 0 && status_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (keys_ >= 0) close(keys_);
    close(out_);
    close(err_);
    std::error_code ec;
    // With the error code given, a failed removal is ignored instead of throwing out of the
    // destructor.
    fs::remove_all(dir_, ec);
  }

  void keys(const std::string& bytes) const {
    if (write(keys_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
  // The screen as it stands now (SIGUSR1 asks for the dump).
  std::string screen() {
    // The old dump goes first, so that a file found below can only be the new one.
    fs::remove(dump_);
    // SIGUSR1 ends a process that has no handler for it, so a young child gets up to 5 seconds
    // (500 times 10 ms) before the signal is sent.
    for (int i = 0; i < 500 && !station::catches_dump_signal(pid_); ++i) pause_ms(10);
    kill(pid_, SIGUSR1);
    for (int i = 0; i < 200 && !fs::exists(dump_); ++i) pause_ms(10);
    // The file exists from the moment it is created, perhaps still empty; the short pause leaves
    // time for its text. If no dump came within about 2 seconds, slurp returns an empty string.
    pause_ms(20);
    return slurp(dump_);
  }
  std::string final_screen() const { return slurp(dump_); }
  // Exit status, or -1 when still running after the time.
  int wait(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The result is kept in status_, so calls after the end return it at once and never wait for a
    // process already reaped.
    while (status_ == kRunning) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        // An exit status lies in 0 to 255, so death by a signal is moved out of that range:
        // SIGKILL (9) gives 1009, while a program that catches SIGTERM and exits by itself can
        // give 143.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      pause_ms(10);
    }
    return status_;
  }
  // Not a mere query: if the child has ended, this reaps it and stores its status for later wait()
  // calls.
  bool running() { return wait(0) == -1; }
  void terminate() const { kill(pid_, SIGTERM); }
  std::string out() { return read_fd(out_); }
  std::string err() { return read_fd(err_); }
  static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

 private:
  // Neither an exit status nor the -1 that wait() returns when its time is up.
  static constexpr int kRunning = -2;
  fs::path dir_, dump_;
  pid_t pid_ = -1;
  int keys_ = -1, out_ = -1, err_ = -1;
  int status_ = kRunning;
};

// Ends in a newline, so a test can append further commands.
std::string config(const std::string& call) { return "mycall " + call + "\nbeacon 0\n"; }

// Empty rows are kept, so index 23 is row 24 of the screen; a newline at the very end adds no row.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// VEK.CFG is there as a decoy with another call, so MY1CFG on row 24 shows which file was read.
TEST(Startup, AutoStartReadsTheNamedFileAndSkipsTheKeyWait) {
  Vek vek({"-A", "-pMY.CFG"}, {{"MY.CFG", config("MY1CFG")}, {"VEK.CFG", config("VEK1")}});
  Vek::pause_ms(700);
  auto rows = lines(vek.screen());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_NE(rows[23].find("MY1CFG"), std::string::npos) << rows[23];
  EXPECT_EQ(rows[0], "");  // the banner is gone without a key
  vek.keys("\x1bx");
  EXPECT_EQ(vek.wait(5), 0);
  EXPECT_EQ(vek.out(), "");
}

TEST(Startup, TheLastFileSwitchWins) {
  Vek vek({"-a", "-pX", "-pY"}, {{"X", config("X1X")}, {"Y", config("Y1Y")}});
  Vek::pause_ms(700);
  auto rows = lines(vek.screen());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_NE(rows[23].find("Y1Y"), std::string::npos) << rows[23];
  vek.keys("\x1bx");
  EXPECT_EQ(vek.wait(5), 0);
}

TEST(Startup, ArgumentWithoutADashPrintsTheUsage) {
  Vek vek({"foo"});
  EXPECT_EQ(vek.wait(5), 255);
  EXPECT_EQ(vek.out(), kUsage);
}

TEST(Startup, UnknownSwitchPrintsItAndTheUsageAndEndsWithZero) {
  Vek vek({"-z"});
  EXPECT_EQ(vek.wait(5), 0);
  EXPECT_EQ(vek.out(), "Unknown switch: -z\n" + kUsage);
}

TEST(Startup, TooLongFileNameIsRefused) {
  Vek vek({"-p" + std::string(40, 'a')});
  EXPECT_EQ(vek.wait(5), 255);
  EXPECT_NE(vek.out().find("too long"), std::string::npos);
}

// A usable VEK.CFG lies in the directory, so the error also shows that an empty name does not fall
// back to it.
TEST(Startup, EmptyFileNameIsNotFoundAndEndsAfterAKey) {
  Vek vek({"-p"}, {{"VEK.CFG", config("N0CALL")}});
  Vek::pause_ms(700);
  EXPECT_TRUE(vek.running());
  std::string screen = vek.screen();
  EXPECT_NE(screen.find("Error -- Can't find configuration file ''"), std::string::npos) << screen;
  EXPECT_NE(screen.find(kPressKey), std::string::npos) << screen;
  vek.keys(" ");
  EXPECT_EQ(vek.wait(5), 255);
  // The dump at exit of a failed run is the screen the key was asked on,
  // so that the reason stays readable.
  const std::string last = vek.final_screen();
  EXPECT_NE(last.find("Error -- Can't find configuration file ''"), std::string::npos) << last;
  EXPECT_NE(last.find(kPressKey), std::string::npos) << last;
  EXPECT_NE(vek.err().find("Error -- Can't find configuration file ''"), std::string::npos) << vek.err();
}

// Even with -a, which skips the key wait of a good start, a failed start must wait for a key
// before it ends.
TEST(Startup, BadConfigurationShowsItsMessageAndEndsAfterAKey) {
  Vek vek({"-a"}, {{"VEK.CFG", "mycall N0CALL\nmaxframe 7\nwibble on\n"}});
  Vek::pause_ms(700);
  EXPECT_TRUE(vek.running());
  std::string screen = vek.screen();
  EXPECT_NE(screen.find("unknown cmd wibble"), std::string::npos) << screen;
  EXPECT_NE(screen.find(kPressKey), std::string::npos);
  vek.keys("\r");
  EXPECT_EQ(vek.wait(5), 255);
}

TEST(Startup, KeyWaitAfterTheBannerThenTheWorkingScreen) {
  Vek vek({}, {{"VEK.CFG", config("N0CALL")}});
  Vek::pause_ms(700);
  std::string banner = vek.screen();
  EXPECT_NE(banner.find("A Complete Packet Radio Program For The J-3100"), std::string::npos) << banner;
  EXPECT_NE(banner.find(kPressKey), std::string::npos);
  vek.keys(" ");
  Vek::pause_ms(500);
  auto rows = lines(vek.screen());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[0], "");
  EXPECT_NE(rows[23].find("N0CALL"), std::string::npos) << rows[23];
  vek.keys("\x1bx");
  EXPECT_EQ(vek.wait(5), 0);
  EXPECT_EQ(lines(vek.final_screen())[0], "");
}

TEST(Startup, AModemThatCannotBeAttachedIsReportedAndTheProgramRunsOn) {
  Vek vek({"-a"}, {{"VEK.CFG", config("N0CALL")}}, "nosuch:thing");
  Vek::pause_ms(500);
  EXPECT_NE(vek.screen().find("N0CALL"), std::string::npos);
  vek.keys("\x1bx");
  EXPECT_EQ(vek.wait(5), 0);
  EXPECT_NE(vek.err().find("VEK_MODEM=nosuch:thing"), std::string::npos);
}

// A TCP port on this host that nobody listens on (one just let go).
int unused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0 from the initialiser, which makes bind pick a free one; getsockname then
  // tells which. The socket never listens, so a connection to that port is refused.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    std::abort();
  close(fd);
  return ntohs(a.sin_port);
}

// What the modem, or the log, had to say while the program started stands
// in the window of the working screen, long after a message on the input
// line would have gone, with -a and after the key wait alike.
TEST(Startup, AMessageGivenAtStartUpStaysReadable) {
  const std::string kiss = "kiss:tcp:127.0.0.1:" + std::to_string(unused_port());
  struct Case {
    std::vector<std::string> args;
    std::string modem, config, shown;
    bool on_stderr;
  };
  // The third text stops where the reason would begin, so the wording of that reason is left open.
  const Case cases[] = {
      {{"-a"},
       "nonsense",
       config("N0CALL"),
       "VEK_MODEM=nonsense: no such modem (VEK_MODEM=help lists the forms); no modem attached",
       true},
      {{}, kiss, config("N0CALL"), kiss + ": TNC not reachable (Connection refused); retrying", true},
      {{"-a"},
       "afsk:alsa:plughw:31,0",
       config("N0CALL"),
       "VEK_MODEM=afsk:alsa:plughw:31,0: in=alsa:plughw:31,0: ",
       true},
      {{"-a"},
       "",
       config("N0CALL") + "log nodir/vek.log\n",
       "    Can't open log file nodir/vek.log (No such file or directory)",
       false},
  };
  // All at once, so that the wait is paid once.
  std::vector<std::unique_ptr<Vek>> runs;
  // runs[i] belongs to cases[i]. Only case 1 starts without -a, hence the single key sent to
  // runs[1] below.
  for (const Case& c : cases) runs.push_back(std::make_unique<Vek>(c.args, Vek::Files{{"VEK.CFG", c.config}}, c.modem));
  Vek::pause_ms(400);
  runs[1]->keys(" ");  // the banner's key wait
  Vek::pause_ms(2400);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.shown);
    Vek& vek = *runs[i];
    const std::vector<std::string> rows = lines(vek.screen());
    ASSERT_GE(rows.size(), 24u);
    std::string window;  // rows 1-22 as one text, long lines wrapped at 80
    // A full row is joined to the next without a newline. The first message has 85 characters, so
    // it fills row 1 and puts 5 on row 2, and is still found in one piece.
    for (std::size_t r = 0; r < 22; ++r) window += rows[r] + (rows[r].size() < 80 ? "\n" : "");
    // Position 0 means the message stands at the very top of the window with nothing before it.
    EXPECT_EQ(window.find(c.shown), 0u) << window;
    EXPECT_NE(rows[23].find("N0CALL"), std::string::npos) << rows[23];
    vek.keys("\x1bx");
    EXPECT_EQ(vek.wait(5), 0);
    if (c.on_stderr) {
      EXPECT_NE(vek.err().find(c.shown), std::string::npos) << vek.err();
    }
  }
}

TEST(Startup, SignalEndsTheRunCleanly) {
  Vek vek({"-a"}, {{"VEK.CFG", config("N0CALL")}});
  Vek::pause_ms(500);
  ASSERT_TRUE(vek.running());
  EXPECT_NE(vek.screen().find("N0CALL"), std::string::npos);
  vek.terminate();
  // 128 + 15 = 143 as an exit status means the program caught the signal and left by itself; being
  // killed by it would give 1015.
  EXPECT_EQ(vek.wait(5), 128 + SIGTERM);
  EXPECT_NE(vek.final_screen().find("N0CALL"), std::string::npos);  // dumped at the end
}

}  // namespace
