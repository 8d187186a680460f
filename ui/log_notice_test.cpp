// The station log's words to the user: a file that cannot be opened, and
// writes that fail and work again, each told once; what the file held
// stays and the window goes on.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/vek.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"
#include "ui/log.h"
#include "ui/video.h"

namespace {

namespace fs = std::filesystem;

class LogNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<scratch::Dir>("lognotice", true);
    dir_ = scratch_->path();
    pc::boot_virtual();
    program_boot();
    settings_defaults();
    video_init();
    term_clear();
  }
  void TearDown() override {
    program_boot();
    scratch_.reset();
  }
  // The setting gets a heap copy of its own, because it outlives the string passed in.
  static void set_log(const std::string& name) { settings_replace_text(Settings.log, strdup(name.c_str())); }
  static void window(const std::string& text) {
    term_write(static_cast<std::uint8_t>(Settings.normal), text.data(), static_cast<std::uint16_t>(text.size()));
  }
  // What the log has told since the last look ("" for nothing).
  static std::string told() {
    // Taking the notice also empties it, so a second call gives "" until something new is told.
    // The text sits in a static buffer that the next notice overwrites, hence the copy into a
    // string.
    const char* text = log_notice_take();
    return text != nullptr ? text : "";
  }
  // A file that does not exist reads as "", the same as an empty one.
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<scratch::Dir> scratch_;
  std::string dir_;
};

// The descriptor this process holds open on the file, or -1.
int fd_of(const fs::path& file) {
  // Each entry of /proc/self/fd is a symbolic link to what the descriptor has open. The whole path
  // is compared, so the argument must be absolute and spelled as the kernel reports it.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target == file) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

TEST_F(LogNotice, AFileThatCannotBeOpenedIsToldOnce) {
  // The first two names fail in the open itself. The third never gets that far: 260 characters do
  // not fit the 256-byte name buffer, strftime returns 0 and choose_file() reports ENAMETOOLONG.
  const struct {
    std::string setting, told;
  } cases[] = {
      {"nodir/vek.log", "    Can't open log file nodir/vek.log (No such file or directory)"},
      {".", "    Can't open log file . (Is a directory)"},
      {std::string(260, 'n'), "    Can't open log file " + std::string(260, 'n') + " (File name too long)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.substr(0, 20));
    program_boot();
    set_log(c.setting);
    log_open();
    EXPECT_EQ(told(), c.told);
    window("the window goes on\n");
    // This open and the lines written around it go through choose_file() again. It returns early
    // for a name it has already tried, and too_long_told keeps the long name quiet.
    log_open();
    window("and on\n");
    EXPECT_EQ(told(), "") << "once";
    log_close();
  }
}

TEST_F(LogNotice, FailedWritesAreToldOnceAndSoIsTheirEnd) {
  { std::ofstream(dir_ + "/vek.log", std::ios::binary) << "stored before\n"; }
  set_log("vek.log");
  log_open();
  window("first\n");
  EXPECT_EQ(told(), "");
  // The log's FILE cannot be reached from here, so the fault is put beneath it. dup2 places
  // /dev/full behind the same descriptor number, where writes fail with ENOSPC, while `saved`
  // keeps the real file for later.
  const int fd = fd_of(fs::path(dir_) / "vek.log");
  ASSERT_GE(fd, 0);
  const int saved = dup(fd);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_GE(dup2(full, fd), 0);  // the disk fills
  close(full);
  window("lost one\n");
  EXPECT_EQ(told(), "    Write error on log file vek.log (No space left on device)");
  // With state.failing set, further failed lines leave no notice. The first line that gets through
  // clears it and gives the one notice of recovery.
  window("lost two\n");
  window("lost three\n");
  EXPECT_EQ(told(), "") << "once";
  ASSERT_GE(dup2(saved, fd), 0);  // and has room again
  close(saved);
  window("after\n");
  EXPECT_EQ(told(), "    Log file vek.log written again");
  window("more\n");
  EXPECT_EQ(told(), "");
  log_close();
  const std::string text = file("vek.log");
  // The head of the file is pinned exactly, the two last lines only by their presence, since
  // nothing is claimed about what stands between them.
  EXPECT_EQ(text.rfind("stored before\n1993-08-10T14:03:09 first\n", 0), 0u) << text;
  EXPECT_EQ(text.find("lost"), std::string::npos) << text;
  EXPECT_NE(text.find("1993-08-10T14:03:09 after\n1993-08-10T14:03:09 more\n"), std::string::npos) << text;
}

}  // namespace
