// vek in a real terminal: a tmux pane of its own, keys sent as a user
// types them, the pane read back as text.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Returns what the command printed, once it has closed its output. Its exit status is dropped, and
// a failed popen gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A tmux server of our own with one 100 x 30 pane running vek in a fresh
// directory; the pane stays after vek ends and reports its exit status.
class Pane {
 public:
  // The socket name holds the test's process number, which keeps this server apart from a user's
  // own tmux. Panes of one process share that name, so one must be destroyed before the next is
  // made.
  Pane(const std::string& args, const std::string& config) {
    char pattern[] = "/tmp/vek-tmux-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "VEK.CFG") << config;
    socket_ = "vek-test-" + std::to_string(getpid());
    std::string exe = std::string(VEK_BINARY_DIR) + "/vek";
    // The whole script is put in single quotes below, so $? is expanded by the shell in the pane
    // after vek has ended, not by the one that starts tmux. For the same reason args must hold no
    // single quote. The sleep keeps the pane open for reading.
    std::string script = "cd " + dir_.string() + " && VEK_MODEM=sim:tmux-" + std::to_string(getpid()) + " " + exe +
                         " " + args + "; echo EXITED:$?; sleep 600";
    tmux("new-session -d -x 100 -y 30 -s vek '" + script + "'");
  }
  ~Pane() {
    // Ends the pane and what runs in it before its directory is removed.
    tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Error output is joined in, so a complaint from tmux appears in the text a failed test prints.
  std::string tmux(const std::string& args) const { return run("tmux -L " + socket_ + " " + args + " 2>&1"); }
  std::string text() const { return tmux("capture-pane -p -t vek"); }
  void keys(const std::string& keys) const { tmux("send-keys -t vek " + keys); }
  // Waits until the pane shows the text; false after the time.
  bool shows(const std::string& what, double seconds = 10) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (text().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // tmux prints the flag as 1 or 0, so finding a 1 means it is set.
  bool alternate_screen() const { return tmux("display -p -t vek '#{alternate_on}'").find('1') != std::string::npos; }
  bool cursor_visible() const { return tmux("display -p -t vek '#{cursor_flag}'").find('1') != std::string::npos; }

 private:
  fs::path dir_;
  std::string socket_;
};

std::string config(const std::string& call) { return "mycall " + call + "\nbeacon 0\n"; }

TEST(Terminal, BannerWorkingScreenHelpAndExit) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("", config("TM1UX"));
  ASSERT_TRUE(pane.shows("A Complete Packet Radio Program For The J-3100")) << pane.text();
  EXPECT_TRUE(pane.shows("----- Press any key to continue ------")) << pane.text();
  EXPECT_TRUE(pane.shows("=======")) << pane.text();
  pane.keys("Space");
  ASSERT_TRUE(pane.shows("TM1UX")) << pane.text();  // the status line
  EXPECT_EQ(pane.text().find("J-3100"), std::string::npos);
  pane.keys("M-h");
  ASSERT_TRUE(pane.shows("VEK Help")) << pane.text();
  EXPECT_TRUE(pane.shows("|   ALT-X  Exit VEK"));
  EXPECT_TRUE(pane.shows("Press any key to resume"));
  pane.keys("Space");
  ASSERT_TRUE(pane.shows("TM1UX"));
  // The call on the screen does not prove that the help has gone, so its disappearance is awaited
  // separately, for up to about 5 seconds (100 times 50 ms).
  for (int i = 0; i < 100 && pane.text().find("VEK Help") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pane.text().find("VEK Help"), std::string::npos);
  pane.keys("M-x");
  // The shell prints this only after vek has ended, so the checks below see the terminal as vek
  // left it.
  ASSERT_TRUE(pane.shows("EXITED:0")) << pane.text();
  EXPECT_FALSE(pane.alternate_screen());
  EXPECT_TRUE(pane.cursor_visible());
  EXPECT_EQ(pane.text().find("TM1UX"), std::string::npos);  // the program's screen is gone
}

TEST(Terminal, BadConfigurationEndsAfterAKeyAndRestoresTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("-a", "mycall N0CALL\nnosuchword 1\n");
  ASSERT_TRUE(pane.shows("unknown cmd nosuchword")) << pane.text();
  EXPECT_TRUE(pane.shows("----- Press any key to continue ------"));
  // Gives a program that wrongly did not wait the time to end and print EXITED before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pane.text().find("EXITED"), std::string::npos);  // waits for the key
  pane.keys("Enter");
  // The 255 is read from the shell's $?, so the failure status must survive the restoring of the
  // terminal.
  ASSERT_TRUE(pane.shows("EXITED:255")) << pane.text();
  EXPECT_FALSE(pane.alternate_screen());
  EXPECT_TRUE(pane.cursor_visible());
}

}  // namespace
