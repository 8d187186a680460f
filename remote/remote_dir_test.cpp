// //dir: off unless the station offers it; then the files //type would
// serve, with their sizes. Neither serves the log nor an open capture file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ax25/link.h"
#include "config/settings.h"
#include "pc/machine.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "ui/capture.h"
#include "ui/log.h"

namespace {

namespace fs = std::filesystem;
using ax25_ref::command;
using ax25_ref::response;
using peer::Heard;

constexpr const char* REMOTE = "REMOTE";
const std::string INVALID = ">> Invalid command.\r";
const std::string NO_FILE = ">> Can't access file.\r";

class RemoteDir : public ::testing::Test {
 protected:
  program::Program files{""};
  peer::Rig rig;
  int remote_ns = 0;

  void SetUp() override {
    rig.input(command(REMOTE, peer::kStation, 0x3F));
    rig.sent();
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
  std::string ask(const std::string& cmd) {
    rig.input(
        command(REMOTE, peer::kStation, static_cast<std::uint8_t>(Link.send_next << 5 | remote_ns << 1), cmd + "\r"));
    remote_ns = (remote_ns + 1) & 7;
    std::string text;
    for (int round = 0; round < 500; ++round) {
      link_tick();
      bool any_i = false;
      for (const Heard& h : rig.sent()) {
        if (h.is_i()) {
          text += h.info;
          any_i = true;
        }
      }
      if (!any_i) break;
      rig.input(response(REMOTE, peer::kStation, static_cast<std::uint8_t>(0x01 | Link.send_next << 5)));
    }
    return text;
  }
  static std::string row(const std::string& name, long long size) {
    char text[80];
    std::snprintf(text, sizeof text, "%-30s %10lld\r", name.c_str(), size);
    return text;
  }
};

TEST_F(RemoteDir, OffByDefaultAsAnUnknownWord) {
  files.write_file("a.txt", "x");
  EXPECT_EQ(ask("//dir"), INVALID);
  files.write_file("vek.hlp", "help\n");
  EXPECT_EQ(ask("//help"), "help\r") << "no //dir line while it is off";
}

TEST_F(RemoteDir, ListsTheServedFilesSortedWithSizes) {
  Settings.remotedir = 1;
  files.write_file("b.txt", std::string(1500, 'b'));
  files.write_file("a.txt", "one\n");
  files.write_file("empty", "");
  fs::create_directory(files.dir() + "/sub");
  files.write_file("sub/inner.txt", "deep");
  scratch::Dir outside("dir-out");
  {
    std::FILE* f = std::fopen(outside.file("secret").c_str(), "w");
    std::fputs("secret", f);
    std::fclose(f);
  }
  fs::create_symlink(outside.file("secret"), files.dir() + "/link-out");
  fs::create_symlink("a.txt", files.dir() + "/link-in");
  // The test's station directory holds its (empty) VEK.CFG too.
  EXPECT_EQ(ask("//DIR"), row("VEK.CFG", 0) + row("a.txt", 4) + row("b.txt", 1500) + row("empty", 0) +
                              row("link-in", 4) + ">> 5 files\r");
  EXPECT_EQ(ask("//type link-out"), NO_FILE);
}

TEST_F(RemoteDir, HelpNamesDirWhenOn) {
  Settings.remotedir = 1;
  files.write_file("vek.hlp", "help\n");
  const std::string help = ask("//help");
  EXPECT_EQ(help.rfind("help\r", 0), 0u) << help;
  EXPECT_NE(help.find("//dir"), std::string::npos) << help;
}

TEST_F(RemoteDir, NeitherServesTheLogNorAnOpenCaptureFile) {
  Settings.remotedir = 1;
  files.write_file("keep.txt", "k");
  settings_replace_text(Settings.log, strdup("station.log"));
  log_open();
  Settings.capture = 512;
  capture_init();
  capture_open("CAP.TXT");
  ASSERT_EQ(capture_active(), 1);
  ASSERT_TRUE(files.file_exists("station.log"));
  EXPECT_EQ(ask("//dir"), row("VEK.CFG", 0) + row("keep.txt", 1) + ">> 2 files\r");
  EXPECT_EQ(ask("//type station.log"), NO_FILE);
  EXPECT_EQ(ask("//type CAP.TXT"), NO_FILE);
  EXPECT_EQ(ask("//type cap.txt"), NO_FILE) << "found without regard to case";
  capture_close();
  const std::string closed = ask("//type CAP.TXT");
  EXPECT_NE(closed, NO_FILE) << "a closed capture file is an ordinary file";
  EXPECT_NE(closed.find(">> EOF\r"), std::string::npos) << closed;
  log_close();
}

}  // namespace
