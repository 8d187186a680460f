// Real vek processes for tests that need more than one station: each runs
// headless in a temporary directory of its own with its configuration
// there, on a simulated channel the test names, takes its keys from a pipe
// and shows its screen through the dump file (SIGUSR1 asks for one).
//
//   station::Channel air("beacon");            // unique name, removed after
//   station::Station a(air, "mycall AAA1\n");
//   a.keys("\x1b" "b");                         // ALT-B
//   a.wait_for_screen("AAA1>CQ", 10);
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace station {

// The vek binary of this build (set by the test from VEK_BINARY_DIR).
std::string vek_binary();
// Another program of this build, found the same way ("vektest").
std::string build_binary(const std::string& name);
// The capture file a station wrote in its directory (the program upper-cases
// the name, so it is looked for without regard to case); "" when none.
std::string read_capture(const std::string& dir);
// ALT-C, ALT-D and ALT-L as a terminal sends them.
inline constexpr const char* kAltC =
    "\x1b"
    "c";
inline constexpr const char* kAltD =
    "\x1b"
    "d";
inline constexpr const char* kAltL =
    "\x1b"
    "l";

// Whether the process has its SIGUSR1 handler in place: before that the
// signal would end it.
bool catches_dump_signal(pid_t pid);

// A channel name no other test or user shares ("test-<pid>-tag"); the
// channel's segment is removed when the object goes.
class Channel {
 public:
  explicit Channel(const std::string& tag);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  const std::string& name() const { return name_; }
  std::string modem() const { return "sim:" + name_; }

 private:
  std::string name_;
};

class Station {
 public:
  // Starts `binary` -a in a fresh directory holding VEK.CFG = config and
  // the extra files given. Extra environment: "NAME=value" entries.
  Station(const Channel& channel, const std::string& config,
          const std::vector<std::pair<std::string, std::string>>& files = {}, const std::vector<std::string>& env = {});
  ~Station();  // ends the process (SIGTERM, then SIGKILL) and removes the directory
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }

  // Bytes on standard input, decoded as a terminal's (ESC b is ALT-B).
  void keys(const std::string& bytes) const;
  // The screen now: 25 lines. "" when no dump came within two seconds.
  std::string screen();
  // Polls the screen until it contains the text (or matches the test);
  // returns the last screen seen, or "" on time-out.
  std::string wait_for_screen(const std::string& text, double seconds);
  std::string wait_for_screen(const std::function<bool(const std::string&)>& test, double seconds);
  // The kernel stops the process for this long.
  void stop_for(int ms) const;
  // Standard error so far.
  std::string err() const;
  // Exit status after SIGTERM (or 1000 + signal), -1 if it did not end.
  int terminate(double seconds = 5);
  // The same after another signal.
  int end_by_signal(int signo, double seconds = 5);
  bool running();

 private:
  std::string dir_, dump_;
  pid_t pid_ = -1;
  int keys_fd_ = -1;
  int status_ = -2;
};

// ALT-L opening the capture file cap.txt, then ALT-C dialling `call`: ""
// when both prompts came, else the screen where one did not.
std::string capture_and_connect(Station& station, const std::string& call);
// The capture file once it holds `text` (the program writes it a moment
// after closing it), or what it held when `seconds` ran out.
std::string wait_for_capture(const std::string& dir, const std::string& text, double seconds);
// The number after `label` in a station's counts line on standard error
// ("frames sent ", ", received "), -1 when missing.
long count_after(const std::string& err, const std::string& label);

// vek in a real terminal: a tmux session of 80 x 25 (or the size given) on
// a server of its own, keys as tmux sends them ("M-c" is ALT-C), the screen
// as tmux shows it.
class Terminal {
 public:
  // `program`: the command line to run instead of vek -a (a binary of this
  // build, say, with its arguments; quoted as the shell wants it).
  Terminal(const Channel& channel, const std::string& config,
           const std::vector<std::pair<std::string, std::string>>& files = {}, const std::string& program = "",
           int columns = 80, int lines = 25);
  ~Terminal();  // kills the tmux server (and so the program) and removes the directory
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return started_; }
  const std::string& dir() const { return dir_; }
  void type(const std::string& text) const;  // literal characters
  void key(const std::string& name) const;   // a tmux key name: Enter, Escape, M-c ...
  std::string screen() const;                // the 25 rows
  std::string wait_for_screen(const std::string& text, double seconds) const;
  bool running() const;  // the program still runs in the pane
  bool cursor_visible() const;

 private:
  std::string tmux(const std::vector<std::string>& args) const;
  std::string dir_, socket_;
  bool started_ = false;
};

// Text lines of a screen.
std::vector<std::string> screen_lines(const std::string& screen);

}  // namespace station
