// vek-keys in a real terminal (tmux) and headless: the codes of the keys a
// terminal sends, the glyphs and colours it is given, and the terminal left
// as it was found however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine.h"

extern char** environ;

namespace {

const std::string kKeys = std::string(VEK_BINARY_DIR) + "/vek-keys";

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool eventually(const std::function<bool()>& ok, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A tmux server of the test's own, with one 80 x 25 (or given) pane.
class Tmux {
 public:
  // A server of its own each time: one being killed may still hold a name.
  Tmux() : socket_("vek_keys_test_" + std::to_string(getpid()) + "_" + std::to_string(++count_)) {}
  ~Tmux() { tmux("kill-server"); }

  void start(const std::string& shell_command, int cols = 80, int rows = 25) {
    tmux(
        "new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
        quoted("exec env -u VEK_SCREEN -u VEK_SCREEN_DUMP LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c " + quoted(shell_command)));
  }
  std::string tmux(const std::string& args) {
    return run("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null");
  }
  void keys(const std::string& names) { tmux("send-keys " + names); }
  // As hex bytes: tmux would take some characters (;) as its own syntax.
  void literal(const std::string& text) {
    std::string hex;
    for (unsigned char c : text) {
      char b[8];
      std::snprintf(b, sizeof b, " %02x", c);
      hex += b;
    }
    tmux("send-keys -H" + hex);
  }
  std::vector<std::string> screen() { return lines_of(tmux("capture-pane -p")); }
  std::string screen_with_attributes() { return tmux("capture-pane -p -e"); }
  std::string format(const std::string& f) {
    std::string s = tmux("display -p " + quoted(f));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

 private:
  static inline int count_ = 0;
  std::string socket_;
};

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One key as tmux names it, the bytes a terminal sends for it, and the
// line vek-keys shows.
struct KeyCase {
  const char* tmux_name;  // nullptr: send the text literally
  const char* bytes;
  const char* shown;
};

const KeyCase kBatches[][12] = {
    {{"M-a",
      "\x1B"
      "a",
      "0x1E00  ALT-A"},
     {"M-x",
      "\x1B"
      "x",
      "0x2D00  ALT-X"},
     {"M-c",
      "\x1B"
      "c",
      "0x2E00  ALT-C"},
     {"M-L",
      "\x1B"
      "L",
      "0x2600  ALT-L"},
     {"F1", "\x1BOP", "0x3B00  F1"},
     {"F2", "\x1B[12~", "0x3C00  F2"},
     {"F5", "\x1B[15~", "0x3F00  F5"},
     {"F6", "\x1B[17~", "0x4000  F6"},
     {"F10", "\x1B[21~", "0x4400  F10"},
     {"C-a", "\x01", "0x1E01  CTRL-A"},
     {"C-c", "\x03", "0x2E03  CTRL-C"},
     {"C-z", "\x1A", "0x2C1A  CTRL-Z"}},
    {{nullptr, "1", "0x0231  '1'"},
     {nullptr, "0", "0x0B30  '0'"},
     {nullptr, "!", "0x0221  '!'"},
     {nullptr, "/", "0x352F  '/'"},
     {nullptr, ";", "0x273B  ';'"},
     {nullptr, "~", "0x297E  '~'"},
     {nullptr, "\"", "0x2822  '\"'"},
     {nullptr, "Z", "0x2C5A  'Z'"},
     {"Enter", "\r", "0x1C0D  ENTER"},
     {"BSpace", "\x7F", "0x0E08  BACKSPACE"},
     {"Tab", "\t", "0x0F09  TAB"},
     {"Space", " ", "0x3920  SPACE"}},
    {{"Up", "\x1B[A", "0x4800  UP"},
     {"Down", "\x1BOB", "0x5000  DOWN"},
     {"Left", "\x1B[D", "0x4B00  LEFT"},
     {"Right", "\x1BOC", "0x4D00  RIGHT"},
     {"Home", "\x1B[1~", "0x4700  HOME"},
     {"PPage", "\x1B[5~", "0x4900  PGUP"},
     {"NPage", "\x1B[6~", "0x5100  PGDN"},
     {"F3", "\x1B[[C", "0x3D00  F3"},
     {"F4", "\x1BOS", "0x3E00  F4"},
     {"Escape", "\x1B", "0x011B  ESC"},
     {nullptr, "q", "0x1071  'q'"},
     {nullptr, nullptr, nullptr}},
    {{"C-s", "\x13", "0x1F13  CTRL-S"},
     {"C-q", "\x11", "0x1011  CTRL-Q"},
     {"M-1",
      "\x1B"
      "1",
      "0x7800  ALT-1"},
     {"M-0",
      "\x1B"
      "0",
      "0x8100  ALT-0"},
     {"F7", "\x1B[18~", "0x4100  F7"},
     {"F9", "\x1B[20~", "0x4300  F9"},
     {"End", "\x1B[4~", "0x4F00  END"},
     {"DC", "\x1B[3~", "0x5300  DEL"},
     {"IC", "\x1B[2~", "0x5200  INS"},
     {"BTab", "\x1B[Z", "0x0F00  SHIFT-TAB"},
     {nullptr, "\xC3\xA9", "0x0082  CHAR 0x82 '\u00E9'"},
     {nullptr, nullptr, nullptr}},
};

std::vector<std::string> expected_list(const KeyCase* batch) {
  std::vector<std::string> lines;
  for (int i = 0; i < 12 && batch[i].shown; ++i) lines.push_back(std::string(" ") + batch[i].shown);
  return lines;
}

// The list rows (7-24) end with these lines.
bool list_ends_with(const std::vector<std::string>& screen, const std::vector<std::string>& tail) {
  if (screen.size() < 25) return false;
  int last = 24;
  while (last > 7 && screen[last].empty()) --last;
  if (last + 1 < static_cast<int>(tail.size())) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (screen[last + 1 - tail.size() + i] != tail[i]) return false;
  return true;
}

// A lone ESC is told from ALT only by the pause after it, as on a terminal.
bool needs_pause_after(const KeyCase& k) { return std::string(k.bytes) == "\x1B"; }

std::vector<std::string> padded_screen(std::vector<std::string> lines) {
  lines.resize(25);
  return lines;
}

TEST(KeyView, TerminalKeysShowTheirBiosCodesAndHeadlessShowsTheSameScreen) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  t.start(quoted(kKeys) + "; sleep 60");
  ASSERT_TRUE(eventually([&] { return t.screen().size() > 7 && t.screen()[7] == " Press a key."; }));
  EXPECT_EQ(t.format("#{cursor_flag} #{cursor_y} #{cursor_x}"), "1 7 13");  // after the prompt
  for (const auto& batch : kBatches) {
    for (int i = 0; i < 12 && batch[i].shown; ++i) {
      if (batch[i].tmux_name)
        t.keys(batch[i].tmux_name);
      else
        t.literal(batch[i].bytes);
      if (needs_pause_after(batch[i])) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const auto want = expected_list(batch);
    EXPECT_TRUE(eventually([&] { return list_ends_with(t.screen(), want); })) << "shown:\n"
                                                                              << t.tmux("capture-pane -p");
  }
  EXPECT_EQ(t.format("#{cursor_flag}"), "0");  // start line with bit 5 set: hidden
  const std::vector<std::string> terminal_screen = padded_screen(t.screen());

  // The same keys as bytes on a headless run's standard input.
  const std::string dump = ::testing::TempDir() + "vek_keys_dump_" + std::to_string(getpid());
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  std::vector<std::string> env_text = {"VEK_SCREEN=headless", "VEK_SCREEN_DUMP=" + dump};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VEK_SCREEN", 10) != 0) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(kKeys.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kKeys.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  auto send = [&](const std::string& bytes) {
    ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  for (const auto& batch : kBatches) {
    for (int i = 0; i < 12 && batch[i].shown; ++i) {
      send(batch[i].bytes);
      if (needs_pause_after(batch[i])) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  const auto last_batch = expected_list(kBatches[3]);
  EXPECT_TRUE(eventually([&] {
    kill(pid, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return list_ends_with(lines_of(read_file(dump)), last_batch);
  }));
  EXPECT_EQ(padded_screen(lines_of(read_file(dump))), terminal_screen);

  // ESC twice leaves; the dump written at the end shows both.
  send("\x1B\x1B");
  int status = 0;
  ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(list_ends_with(lines_of(read_file(dump)),
                             {" 0x0F00  SHIFT-TAB", " 0x0082  CHAR 0x82 '\u00E9'", " 0x011B  ESC", " 0x011B  ESC"}));
  close(in[1]);
  std::remove(dump.c_str());
}

// Numbers of the SGR sequences on a line of `capture-pane -e`.
std::set<int> sgr_numbers(const std::string& line) {
  std::set<int> numbers;
  for (std::size_t i = 0; (i = line.find("\x1B[", i)) != std::string::npos;) {
    std::size_t end = line.find('m', i);
    if (end == std::string::npos) break;
    std::stringstream params(line.substr(i + 2, end - i - 2));
    std::string n;
    while (std::getline(params, n, ';'))
      if (!n.empty()) numbers.insert(std::atoi(n.c_str()));
    i = end;
  }
  return numbers;
}

TEST(KeyView, All256CellBytesReachTheTerminalAsGlyphsOnly) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  t.start("printf '\\033]2;vek-title\\007'; " + quoted(kKeys) + "; echo exited; printf 'plain\\n'; sleep 60");
  ASSERT_TRUE(eventually([&] { return t.screen().size() > 7 && t.screen()[7] == " Press a key."; }));
  const std::vector<std::string> screen = t.screen();
  for (int row = 0; row < 4; ++row) {
    std::string expected = "  " +
                           std::string(row == 0   ? "00-3F"
                                       : row == 1 ? "40-7F"
                                       : row == 2 ? "80-BF"
                                                  : "C0-FF") +
                           " ";
    for (int i = 0; i < 64; ++i) expected += pc::cp437_utf8(static_cast<std::uint8_t>(row * 64 + i));
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(screen[2 + row], expected) << "glyph row " << row;
  }
  // Spot checks of the control positions, by hand.
  EXPECT_EQ(screen[2].substr(0, 9 + 3 * 3), "  00-3F  \u263A\u263B\u2665");  // 00 blank, 01 02 03
  EXPECT_NE(screen[2].find("\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B"), std::string::npos);  // 07-0E
  EXPECT_NE(screen[2].find("\u2192\u2190"), std::string::npos);                                      // 1A 1B
  EXPECT_NE(screen[3].find("~\u2302"), std::string::npos);                                           // 7E 7F
  EXPECT_NE(screen[4].find("\u00C7\u00FC\u00E9"), std::string::npos);                                // 80-82
  EXPECT_NE(screen[4].find("\u00A2\u00A3"), std::string::npos);  // 9B (CSI in 8 bits) 9C

  // Nothing in them changed the terminal's title or modes.
  EXPECT_EQ(t.format("#{pane_title}"), "vek-title");
  EXPECT_EQ(t.format("#{insert_flag}#{keypad_cursor_flag}#{keypad_flag}#{mouse_any_flag}#{origin_flag}"), "00000");
  EXPECT_EQ(t.format("#{alternate_on}"), "1");

  // Colours: fg in the low nibble, bg in the high one, bright fg as bold.
  std::vector<std::string> attributed;
  {
    std::stringstream s(t.screen_with_attributes());
    std::string line;
    while (std::getline(s, line)) attributed.push_back(line);
  }
  ASSERT_GE(attributed.size(), 8u);
  const std::set<int> title = sgr_numbers(attributed[0]);  // 0x70: black on light grey
  EXPECT_TRUE(title.count(30) && title.count(47)) << attributed[0];
  const std::set<int> heading = sgr_numbers(attributed[1]);  // 0x0F: bright white on black
  EXPECT_TRUE(heading.count(1) && heading.count(37) && heading.count(40)) << attributed[1];

  t.keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  t.keys("Escape");
  ASSERT_TRUE(eventually([&] {
    for (const std::string& l : t.screen())
      if (l == "plain") return true;
    return false;
  }));
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag} #{pane_title}"), "0 1 vek-title");
  // The shell's text after the end has the terminal's own colours.
  for (const std::string& line : lines_of(t.screen_with_attributes()))
    if (line.find("plain") != std::string::npos) {
      EXPECT_EQ(line, "plain");
    }
}

TEST(KeyView, TooSmallTerminalGetsAMessageUntilItGrows) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  t.start(quoted(kKeys) + "; sleep 60", 60, 20);
  auto shows = [&](const std::string& text) {
    for (const std::string& l : t.screen())
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(eventually([&] { return shows("at least 80 columns and 25"); })) << t.tmux("capture-pane -p");
  EXPECT_TRUE(shows("60 x 20"));
  EXPECT_FALSE(shows("vek-keys"));
  EXPECT_EQ(t.format("#{cursor_flag}"), "0");
  t.tmux("resize-window -x 80 -y 25");
  ASSERT_TRUE(eventually([&] { return shows(" vek-keys: the BIOS code"); })) << t.tmux("capture-pane -p");
  EXPECT_FALSE(shows("at least 80 columns"));
  t.keys("M-n");
  EXPECT_TRUE(eventually([&] { return shows(" 0x3100  ALT-N"); }));
}

// The program's pid: the shell's child in the pane.
pid_t program_pid(Tmux& t) {
  const std::string shell = t.format("#{pane_pid}");
  pid_t pid = 0;
  eventually([&] {
    const std::string out = run("pgrep -P " + shell + " -x vek-keys");
    pid = static_cast<pid_t>(std::atoi(out.c_str()));
    return pid > 0;
  });
  return pid;
}

struct SignalCase {
  int signo;
  int status;  // as the shell reports it; 0: any but 0 (a sanitizer may report a crash its own way)
};

TEST(KeyView, TerminalIsRestoredAfterEndingAndFatalSignals) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  for (const SignalCase& c :
       {SignalCase{SIGTERM, 128 + SIGTERM}, SignalCase{SIGINT, 128 + SIGINT}, SignalCase{SIGHUP, 128 + SIGHUP},
        SignalCase{SIGSEGV, 0}, SignalCase{SIGABRT, 0}, SignalCase{SIGQUIT, 128 + SIGQUIT}}) {
    Tmux t;
    const std::string dir = ::testing::TempDir() + "vek_keys_sig_" + std::to_string(getpid());
    std::system(("mkdir -p " + quoted(dir)).c_str());
    t.start("cd " + quoted(dir) + "; stty -g > before; ulimit -c 0; " + quoted(kKeys) +
            "; echo \"status $?\"; stty -g > after; sleep 60");
    ASSERT_TRUE(eventually([&] { return t.screen().size() > 7 && t.screen()[7] == " Press a key."; }));
    const pid_t pid = program_pid(t);
    ASSERT_GT(pid, 0);
    kill(pid, c.signo);
    std::string status;
    EXPECT_TRUE(eventually([&] {
      for (const std::string& l : t.screen())
        if (l.rfind("status ", 0) == 0) status = l.substr(7);
      return !status.empty();
    })) << "signal "
        << c.signo << ":\n"
        << t.tmux("capture-pane -p");
    if (c.status != 0) {
      EXPECT_EQ(status, std::to_string(c.status)) << "signal " << c.signo;
    } else {
      EXPECT_NE(status, "0") << "signal " << c.signo;
    }
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1") << "signal " << c.signo;
    EXPECT_TRUE(eventually([&] { return !read_file(dir + "/after").empty(); }));
    EXPECT_EQ(read_file(dir + "/after"), read_file(dir + "/before")) << "signal " << c.signo;
    std::system(("rm -rf " + quoted(dir)).c_str());
  }
}

}  // namespace

namespace {

TEST(KeyView, UnusableTerminalTypesAreRefusedWithAMessage) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* term;
    const char* message;
  };
  for (const Case& c : {Case{"dumb", "'dumb' cannot place the cursor"},
                        Case{"no-such-terminal", "'no-such-terminal' is not known"}, Case{"", "TERM is not set"}}) {
    Tmux t;
    t.start("env TERM=" + quoted(c.term) + " " + quoted(kKeys) + " 2>&1; echo \"status $?\"; sleep 60");
    std::string all;
    EXPECT_TRUE(eventually([&] {
      all.clear();
      for (const std::string& l : t.screen()) all += l;  // the message may wrap
      return all.find("status ") != std::string::npos;
    })) << c.term;
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    EXPECT_NE(all.find("status 1"), std::string::npos) << all;
  }
}

}  // namespace

namespace {

// Without a UTF-8 locale the glyphs become ASCII or line drawing; still
// nothing but printable characters reaches the terminal.
TEST(KeyView, WithoutUtf8TheGlyphsFallBackToPrintableCharacters) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  t.start("printf '\\033]2;vek-title\\007'; env LANG=C LC_ALL=C " + quoted(kKeys) + "; sleep 60");
  ASSERT_TRUE(eventually([&] { return t.screen().size() > 7 && t.screen()[7] == " Press a key."; }));
  const std::vector<std::string> screen = t.screen();
  for (int row = 2; row < 6; ++row) {
    ASSERT_GE(screen[row].size(), 8u);
    for (unsigned char c : screen[row]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "row " << row << ": " << screen[row];
  }
  EXPECT_NE(screen[3].find("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"), std::string::npos);
  EXPECT_EQ(t.format("#{pane_title}"), "vek-title");
  EXPECT_EQ(t.format("#{insert_flag}#{keypad_cursor_flag}#{keypad_flag}#{mouse_any_flag}#{origin_flag}"), "00000");
}

}  // namespace
