// The station log: stamps at the start of each line, appending, a file a
// day from a date pattern, and what the window and the devices give it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/config.h"
#include "config/settings.h"
#include "core/vek.h"
#include "pc/machine.h"
#include "pc/port_device.h"
#include "tests/support/scratch.h"
#include "ui/log.h"
#include "ui/video.h"

namespace {

// The log is driven through the terminal window on a virtual machine whose clock moves only as the
// tests let it, so stamps can be compared to the second. The log names are relative while file()
// reads below dir_; both have to mean the scratch directory.
class Log : public ::testing::Test {
 protected:
  void boot(const pc::CalendarStart& start = {}) {
    pc::boot_virtual(start);
    program_boot();
    settings_defaults();
    video_init();
    term_clear();
  }
  void SetUp() override {
    scratch_ = std::make_unique<scratch::Dir>("log", true);
    dir_ = scratch_->path();
    boot();
  }
  void TearDown() override {
    program_boot();
    scratch_.reset();
  }
  // The name is copied to the heap for the setting to keep. A logtime of 0 stamps in local time,
  // anything else in UTC with a Z.
  static void set_log(const char* name, std::uint16_t utc = 0) {
    settings_replace_text(Settings.log, strdup(name));
    Settings.logtime = utc;
  }
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void window(const std::string& text) {
    term_write(static_cast<std::uint8_t>(Settings.normal), text.data(), static_cast<std::uint16_t>(text.size()));
  }
  // Lets s seconds pass on the machine's clock, counted in periods of its input clock.
  static void seconds(double s) { pc::stall(static_cast<pc::Clocks>(s * pc::kInputClockHz)); }

  std::unique_ptr<scratch::Dir> scratch_;
  std::string dir_;
};

// The machine's calendar starts at 1993-08-10 14:03:09.
TEST_F(Log, EachLineCarriesTheTimeItStarted) {
  for (const std::uint16_t utc : {std::uint16_t{0}, std::uint16_t{1}}) {
    SCOPED_TRACE(utc);
    const char* const name = utc != 0 ? "utc.log" : "local.log";
    boot();
    set_log(name, utc);
    log_open();
    const std::string z = utc != 0 ? "Z" : "";
    // The first line is stamped at :09 when "hel" opens it, though it ends two seconds later.
    // "wor" opens the second at :11, and term_newline() ends it at :14. The lone LF then makes a
    // line with a stamp, a space and no text.
    window("hel");
    seconds(2);
    window("lo\nwor");
    seconds(3);
    window("ld");
    term_newline();
    window("\n");
    EXPECT_EQ(file(name), "1993-08-10T14:03:09" + z + " hello\n1993-08-10T14:03:11" + z + " world\n" +
                              "1993-08-10T14:03:14" + z + " \n")
        << "each line on the file as it ends";
    log_close();
  }
}

TEST_F(Log, AppendsNeverReplaces) {
  { std::ofstream(dir_ + "/vek.log", std::ios::binary) << "older\n"; }
  // The setting differs in case from the file on disk. A second file made under this spelling
  // would leave vek.log with only its old line.
  set_log("VEK.LOG");
  log_open();
  window("new\n");
  log_close();
  EXPECT_EQ(file("vek.log"), "older\n1993-08-10T14:03:09 new\n") << "found without regard to case, as DOS does";
}

TEST_F(Log, ADatePatternStartsANewFileEachDay) {
  boot(pc::CalendarStart{1993, 8, 10, 23, 59, 58});
  set_log("vek-%Y%m%d.log");
  log_open();
  // "part" opens its line at 23:59:58 and fixes the file, because the name is worked out only when
  // a line starts. Three seconds on it is 00:00:01; "ly" still ends the old line, and "early" is
  // the first to pick the new name.
  window("late\npart");
  seconds(3);
  window("ly\nearly\n");
  log_close();
  EXPECT_EQ(file("vek-19930810.log"), "1993-08-10T23:59:58 late\n1993-08-10T23:59:58 partly\n")
      << "a line stays in the file where it started";
  EXPECT_EQ(file("vek-19930811.log"), "1993-08-11T00:00:01 early\n");
}

TEST_F(Log, ADevicesWordIsALineOfItsOwn) {
  set_log("vek.log");
  log_open();
  window("half");
  // log_line() finds "half" unfinished and ends it first. What follows from the window therefore
  // starts a line with a stamp of its own, and the two spaces before "more" are the stamp's
  // separator and the text's own.
  log_line("Modem gone");
  window(" more\n");
  log_close();
  EXPECT_EQ(file("vek.log"), "1993-08-10T14:03:09 half\n1993-08-10T14:03:09 Modem gone\n1993-08-10T14:03:09  more\n");
}

TEST_F(Log, TheEndOfTheRunKeepsALineLeftOpen) {
  set_log("vek.log");
  log_open();
  window("no line end");
  EXPECT_EQ(file("vek.log"), "") << "held until its line ends";
  // The open line has so far stayed in the stdio buffer, which is flushed at an LF. Ending the
  // program brings it to the file as it is, with no LF added.
  vek_ended();  // the path of a signal and of every other end
  EXPECT_EQ(file("vek.log"), "1993-08-10T14:03:09 no line end");
}

TEST_F(Log, NothingWithoutTheSettingAndPopUpsStayOut) {
  log_open();
  window("text\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  set_log("vek.log");
  log_open();
  // term_puts() draws without passing its text to the log, while term_write() feeds it; the pop-up
  // screens use the first.
  term_puts(static_cast<std::uint8_t>(Settings.normal), "pop-up\n");
  window("kept\n");
  log_close();
  EXPECT_EQ(file("vek.log"), "1993-08-10T14:03:09 kept\n");
}

class LogKeywords : public Log {
 protected:
  // Writes the text as the whole configuration file and reads it back in. The result is 0 when the
  // lines are accepted and 1 for the cases with a bad one.
  int read(const std::string& text) {
    std::ofstream(dir_ + "/VEK.CFG", std::ios::binary | std::ios::trunc) << text;
    std::strcpy(config_path, "VEK.CFG");
    return config_read();
  }
};

TEST_F(LogKeywords, TheirFormsAndDefaults) {
  EXPECT_STREQ(Settings.log, "");
  EXPECT_EQ(Settings.logtime, 0);
  EXPECT_EQ(Settings.remotedir, 0);
  struct Case {
    const char* line;
    int result;
    const char* log;
    int logtime;
  };
  // Blanks after a file name are cut, those inside it kept. Keywords and values are taken in
  // either case, a later logtime replaces an earlier one, and a wrong or missing value leaves the
  // default.
  const Case cases[] = {
      {"log station %Y-%m-%d.log  \n", 0, "station %Y-%m-%d.log", 0},
      {"LOG vek.log\nlogtime UTC\n", 0, "vek.log", 1},
      {"logtime utc\nlogtime local\n", 0, "", 0},
      {"logtime gmt\n", 1, "", 0},
      {"logtime\n", 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Back to the defaults each time, or the log name and UTC of the second case would show in the
    // third.
    boot();
    EXPECT_EQ(read(c.line), c.result);
    EXPECT_STREQ(Settings.log, c.log);
    EXPECT_EQ(Settings.logtime, c.logtime);
  }
  boot();
  EXPECT_EQ(read("remotedir 1\n"), 0);
  EXPECT_EQ(Settings.remotedir, 1);
}

}  // namespace
