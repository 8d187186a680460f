// The configuration reader: what each keyword stores, its checks and messages,
// line counting, and robustness against any line.
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "config/config_fixture.h"
#include "modem/tx.h"
#include "pc/pc.h"

namespace {

using ConfigRead = ConfigFile;

struct StoreCase {
  const char* line;
  std::function<long()> field;
  long expected;
};

const std::vector<StoreCase> kStores = {
    {"txdelay 300", [] { return Settings.txdelay; }, 45},
    {"TXDELAY 300", [] { return Settings.txdelay; }, 45},
    {"txdelay 10", [] { return Settings.txdelay; }, 2},
    {"txdelay 0", [] { return Settings.txdelay; }, 2},
    {"txdelay -5", [] { return Settings.txdelay; }, 2},
    {"txdelay 32767", [] { return Settings.txdelay; }, 4915},
    {"txdelay 65836", [] { return Settings.txdelay; }, 45},  // cut to 16 bits: 300
    {"pthresh 40", [] { return Settings.pthresh; }, 40},
    {"frack 5", [] { return Settings.frack; }, 5},
    {"frack\t+6", [] { return Settings.frack; }, 6},
    {"frack 65539", [] { return Settings.frack; }, 3},
    {"retry -1", [] { return Settings.retry; }, -1},
    {"retry 12abc", [] { return Settings.retry; }, 12},
    {"retry abc", [] { return Settings.retry; }, 0},
    {"normal 30", [] { return Settings.normal; }, 30},
    {"inverse 113", [] { return Settings.inverse; }, 113},
    {"bright 15", [] { return Settings.bright; }, 15},
    {"status 48", [] { return Settings.status; }, 48},
    {"message 79", [] { return Settings.message; }, 79},
    {"sound 0", [] { return Settings.sound; }, 0},
    {"check 300", [] { return Settings.check; }, 300},
    {"maxframe 1", [] { return Settings.maxframe; }, 1},
    {"maxframe 7", [] { return Settings.maxframe; }, 7},
    {"capture 512", [] { return Settings.capture; }, 512},
    {"capture 65536", [] { return Settings.capture; }, 65536},
    {"beacon 600", [] { return Settings.beacon; }, 600},
    {"autowrap 0", [] { return Settings.autowrap; }, 0},
    {"autowrap 10", [] { return Settings.autowrap; }, 10},
    {"autowrap 79", [] { return Settings.autowrap; }, 79},
    {"paclen 1", [] { return Settings.paclen; }, 1},
    {"paclen 256", [] { return Settings.paclen; }, 256},
    {"clockskew 1", [] { return Settings.clockskew; }, 1},
    {"mcon 1", [] { return Settings.mcon; }, 1},
    {"MaxFrame,3", [] { return Settings.maxframe; }, 3},
    // Ports: up to three C-notation numbers, only white space between them.
    {"pttport 888 2 1", [] { return Settings.pttport.port; }, 0x378},
    {"pttport 888 2 1", [] { return Settings.pttport.mask; }, 2},
    {"pttport 888 2 1", [] { return Settings.pttport.sense; }, 1},
    {"pttport 0x378 02 0X1", [] { return Settings.pttport.sense; }, 1},
    {"txport 0x3f8", [] { return Settings.txport.port; }, 0x3f8},
    {"txport 0x3f8", [] { return Settings.txport.mask; }, 0},
    {"txport 0x2F8 0x10", [] { return Settings.txport.mask; }, 0x10},
    {"cdport 0x3fe,0x80", [] { return Settings.cdport.port; }, 0x3fe},
    {"cdport 0x3fe,0x80", [] { return Settings.cdport.mask; }, 0},
    {"cdport 0x3fe,0x80", [] { return Settings.cdport.sense; }, 0},
    {"cdport 0x3fe 0x40 1", [] { return Settings.cdport.sense; }, 1},
    {"rxport 0x379 010", [] { return Settings.rxport.mask; }, 8},
    {"rxport 0x10379 0x108", [] { return Settings.rxport.port; }, 0x379},
    {"rxport 0x10379 0x108", [] { return Settings.rxport.mask; }, 8},
    {"rxport", [] { return Settings.rxport.port; }, 0},
    {"mycall k1abc-7", [] { return Settings.mycall[6]; }, 0x60 | (7 << 1)},
    {"mycall MYCALL # home", [] { return Settings.mycall[5]; }, 'L' << 1},
};

TEST_F(ConfigRead, EachKeywordStoresItsValue) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.line);
    settings_defaults();
    ASSERT_EQ(read_config(std::string(c.line) + "\n"), 0) << row(0);
    EXPECT_EQ(c.field(), c.expected);
  }
}

TEST_F(ConfigRead, OwnCallThroughTheCallSignParser) {
  ASSERT_EQ(read_config("mycall MYCALL # home\n"), 0);
  EXPECT_STREQ(format_call(Settings.mycall), "MYCALL");
  ASSERT_EQ(read_config("mycall,dl1xyz-15\n"), 0);
  EXPECT_STREQ(format_call(Settings.mycall), "DL1XYZ-15");
}

TEST_F(ConfigRead, TextsAreStoredAsWrittenWithTheirLineEnd) {
  ASSERT_EQ(read_config("ctext Welcome to\n"
                        "ctext,  my station\t\n"
                        "btext first\n"
                        "btext hello # note\n"
                        "baddr BEACON via RELAY\n"
                        "ctext last line without end"),
            0);
  ASSERT_EQ(Settings.ctext_count, 3);
  EXPECT_STREQ(Settings.ctext[0], "Welcome to\n");
  EXPECT_STREQ(Settings.ctext[1], "my station\t\n");
  EXPECT_STREQ(Settings.ctext[2], "last line without end");
  EXPECT_STREQ(Settings.btext, "hello # note\n");
  EXPECT_STREQ(Settings.baddr, "BEACON via RELAY\n");
}

TEST_F(ConfigRead, LfAndCrLfFilesReadAlike) {
  const std::string lines[] = {"# station", "mycall n0call-3",    "btext  hi there", "ctext one", "paclen 200",
                               "",          "cdport 0x3fe 0x40 1"};
  std::string lf, crlf;
  for (const std::string& l : lines) {
    lf += l + "\n";
    crlf += l + "\r\n";
  }
  ASSERT_EQ(read_config(lf), 0);
  SettingsRecord first = Settings;
  std::string btext = Settings.btext, ctext = Settings.ctext[0];
  settings_defaults();
  ASSERT_EQ(read_config(crlf), 0);
  EXPECT_EQ(Settings.mycall, first.mycall);
  EXPECT_EQ(Settings.paclen, 200);
  EXPECT_EQ(Settings.cdport.sense, 1);
  EXPECT_EQ(Settings.cdport.mask, 0x40);
  EXPECT_EQ(btext, "hi there\n");
  EXPECT_STREQ(Settings.btext, btext.c_str());
  EXPECT_STREQ(Settings.ctext[0], ctext.c_str());
}

TEST_F(ConfigRead, EmptyBlankAndCommentFilesKeepTheDefaults) {
  for (const char* file : {"", "\n\n   \n\t\n", "# comment\n   # indented comment\n\r\n#\n"}) {
    settings_defaults();
    ASSERT_EQ(read_config(file), 0);
    EXPECT_STREQ(format_call(Settings.mycall), "NOCALL");
    EXPECT_EQ(Settings.txdelay, 50);
    EXPECT_EQ(Settings.ctext_count, 0);
    EXPECT_STREQ(Settings.btext, "");
    EXPECT_STREQ(Settings.baddr, "CQ");
    EXPECT_EQ(row(0), "") << "no message";
  }
}

struct ErrorCase {
  const char* file;
  int line;
  const char* message;
};

const std::vector<ErrorCase> kErrors = {
    {"mycall\n", 1, "Invalid callsign"},
    {"mycall,\n", 1, "Invalid callsign"},
    {"# x\nmycall DEST-16\n", 2, "Invalid callsign"},
    {"maxframe 0\n", 1, "MAXFRAME must be between 1 and 7"},
    {"\n\nmaxframe 8\n", 3, "MAXFRAME must be between 1 and 7"},
    {"maxframe\n", 1, "MAXFRAME must be between 1 and 7"},
    {"capture 511\n", 1, "CAPTURE must be between 512 and 65536 bytes"},
    {"capture 65537\n", 1, "CAPTURE must be between 512 and 65536 bytes"},
    {"autowrap 9\n", 1, "AUTOWRAP must be zero or between 10 and 79 bytes"},
    {"autowrap 80\n", 1, "AUTOWRAP must be zero or between 10 and 79 bytes"},
    {"autowrap -1\n", 1, "AUTOWRAP must be zero or between 10 and 79 bytes"},
    {"paclen 0\n", 1, "PACLEN must be between 1 and 256 bytes"},
    {"paclen 257\n", 1, "PACLEN must be between 1 and 256 bytes"},
    {"ctext 1\nctext 2\nctext 3\nctext 4\nctext 5\nctext 6\n", 6, "Too many CTEXT lines."},
    {"define g1 x\n", 1, "Function key F1-F10 expected"},
    {"define f4 a^\n", 1, "Error in definition for function key f4"},
};

TEST_F(ConfigRead, FailedCheckWritesHeadingWithLineNumber) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.file);
    pc::boot_virtual();
    settings_defaults();
    ASSERT_EQ(read_config(c.file), 1);
    EXPECT_EQ(row(0), "Error on line " + std::to_string(c.line) + " in configuration file VEK.CFG :");
    std::string message = std::string("      ") + c.message;
    EXPECT_EQ(row(1), message);
    // No line end after the message.
    EXPECT_EQ(pc::cursor().row, 1);
    EXPECT_EQ(pc::cursor().col, static_cast<int>(message.size()));
  }
}

TEST_F(ConfigRead, ReadingStopsAtTheBadLine) {
  ASSERT_EQ(read_config("paclen 100\nmaxframe 9\npaclen 200\n"), 1);
  EXPECT_EQ(Settings.paclen, 100);
}

TEST_F(ConfigRead, HeadingNamesVekCfgForAnyFile) {
  std::strcpy(config_path, "other.cfg");
  write_file("other.cfg", "paclen 300\n");
  ASSERT_EQ(config_read(), 1);
  EXPECT_EQ(row(0), "Error on line 1 in configuration file VEK.CFG :");
  EXPECT_EQ(row(1), "      PACLEN must be between 1 and 256 bytes");
}

TEST_F(ConfigRead, MessageTextIsNotAFormat) {
  ASSERT_EQ(read_config("define f1%n%s%s ^\n"), 1);
  EXPECT_EQ(row(1), "      Error in definition for function key f1%n%s%s");
}

TEST_F(ConfigRead, UnknownKeywordHasNoHeading) {
  for (const char* word : {"foo 12", "Foo,12", "FOO"}) {
    SCOPED_TRACE(word);
    pc::boot_virtual();
    ASSERT_EQ(read_config(std::string("# one\n\npaclen 10\n") + word + "\npaclen 300\n"), 1);
    EXPECT_EQ(row(0), "Line 4 unknown cmd foo");
    EXPECT_EQ(pc::cursor().row, 0);
    EXPECT_EQ(pc::cursor().col, 22);
    EXPECT_EQ(row(1), "");
  }
  pc::boot_virtual();
  ASSERT_EQ(read_config("max 3\n"), 1);
  EXPECT_EQ(row(0), "Line 1 unknown cmd max");
  pc::boot_virtual();
  ASSERT_EQ(read_config(",paclen 3\n"), 1);
  EXPECT_EQ(row(0), "Line 1 unknown cmd");
}

TEST_F(ConfigRead, MissingFileNamesTheFile) {
  std::strcpy(config_path, "NOPE.CFG");
  ASSERT_EQ(config_read(), 1);
  std::string text = "Error -- Can't find configuration file 'NOPE.CFG'   ";
  EXPECT_EQ(row(0) + "   ", text);
  EXPECT_EQ(pc::cursor().row, 0);
  EXPECT_EQ(pc::cursor().col, static_cast<int>(text.size()));
}

TEST_F(ConfigRead, LongLineCountsAsSeveralLines) {
  // 8 + 200 blanks + LF = 209 characters: pieces of 99, 99 and 11.
  std::string longline = "btext hi" + std::string(200, ' ') + "\n";
  ASSERT_EQ(read_config(longline + "maxframe 9\n"), 1);
  EXPECT_EQ(row(0), "Error on line 4 in configuration file VEK.CFG :");
  EXPECT_EQ(std::string(Settings.btext), "hi" + std::string(91, ' '));
}

TEST_F(ConfigRead, LongWordIsCutTo79Characters) {
  std::string word(90, 'q');
  ASSERT_EQ(read_config(word + "\n"), 1);
  EXPECT_EQ(row(0), "Line 1 unknown cmd " + std::string(61, 'q'));
  EXPECT_EQ(row(1), std::string(18, 'q'));
}

class PortRecorder : public pc::PortDevice {
 public:
  void write_data(pc::Clocks, std::uint8_t value) override { writes.push_back(value); }
  std::uint8_t read_status(pc::Clocks) override { return 0; }
  std::vector<std::uint8_t> writes;
};

TEST_F(ConfigRead, InitWritesThePortWhileReading) {
  PortRecorder device;
  pc::attach_port_device(&device);
  ASSERT_EQ(read_config("init 0x378 0x155\ninit 888,7\nmaxframe 0\ninit 0x378 9\n"), 1);
  pc::attach_port_device(nullptr);
  // The second line reads 0 for the value after the comma; the fourth is
  // never reached.
  EXPECT_EQ(device.writes, (std::vector<std::uint8_t>{0x55, 0x00}));
}

TEST_F(ConfigRead, NoLineCrashesTheReader) {
  std::mt19937 random(20250);
  const char* words[] = {"mycall", "txdelay", "pthresh",  "frack",  "retry",    "normal",  "inverse",
                         "bright", "status",  "message",  "sound",  "ctext",    "btext",   "pttport",
                         "txport", "cdport",  "rxport",   "check",  "maxframe", "capture", "define",
                         "beacon", "baddr",   "autowrap", "paclen", "clockskew"};
  const std::string pieces[] = {" ",    ",",    "\t", "-",  "+",  "0x",  "0",   "9", "99999999999",
                                "^",    "~",    "^^", "~~", "f1", "f10", "via", "#", "\r",
                                "\xff", "\x80", "%s", "%n", "a",  "Z",   "-16"};
  for (int file = 0; file < 300; ++file) {
    std::string text;
    for (int line = 0; line < 12; ++line) {
      if (random() % 5 == 0) {
        int n = static_cast<int>(random() % 300);
        for (int i = 0; i < n; ++i) text += static_cast<char>(1 + random() % 255);
      } else {
        text += words[random() % std::size(words)];
        int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
      }
      text += "\n";
    }
    pc::boot_virtual();
    settings_defaults();
    int result = read_config(text);
    ASSERT_TRUE(result == 0 || result == 1);
    ASSERT_LE(Settings.ctext_count, CTEXT_MAX);
    for (const KeyMacro& m : Settings.define) {
      bool ended = false;
      for (std::uint16_t code : m) ended = ended || code == 0;
      ASSERT_TRUE(ended);
    }
  }
}

TEST_F(ConfigRead, DefaultsOfTheRecordAndTheFixedValues) {
  Settings.txdelay = 1;
  Settings.paclen = 1;
  Settings.define[3][0] = 'x';
  frame_flags = 9;
  persist_threshold = 1;
  slot_ticks = 9;
  slot_deadline = 77;
  settings_defaults();
  EXPECT_STREQ(format_call(Settings.mycall), "NOCALL");
  EXPECT_EQ(Settings.mycall[6], 0x60);
  EXPECT_EQ(Settings.txdelay, 50);
  EXPECT_EQ(frame_flags, 2);
  EXPECT_EQ(Settings.sound, 1);
  EXPECT_EQ(Settings.pthresh, 0);
  EXPECT_EQ(Settings.frack, 3);
  EXPECT_EQ(Settings.retry, 7);
  EXPECT_EQ(Settings.maxframe, 7);
  EXPECT_STREQ(Settings.btext, "");
  EXPECT_STREQ(Settings.baddr, "CQ");
  EXPECT_EQ(Settings.capture, 2048);
  EXPECT_EQ(Settings.beacon, 0);
  EXPECT_EQ(Settings.ctext_count, 0);
  EXPECT_EQ(Settings.autowrap, 0);
  EXPECT_EQ(Settings.paclen, 128);
  for (const KeyMacro& m : Settings.define) EXPECT_EQ(m[0], 0);
  EXPECT_EQ(persist_threshold, 12000);
  EXPECT_EQ(slot_ticks, 2);
  EXPECT_EQ(slot_deadline, 0u);
  EXPECT_EQ(Settings.txport.port, 0x378);
  EXPECT_EQ(Settings.txport.mask, 0x01);
  EXPECT_EQ(Settings.pttport.port, 0x378);
  EXPECT_EQ(Settings.pttport.mask, 0x02);
  EXPECT_EQ(Settings.pttport.sense, 0);
  EXPECT_EQ(Settings.rxport.port, 0x379);
  EXPECT_EQ(Settings.rxport.mask, 0x08);
  EXPECT_EQ(Settings.cdport.port, 0x379);
  EXPECT_EQ(Settings.cdport.mask, 0x80);
  EXPECT_EQ(Settings.cdport.sense, 0);
  EXPECT_EQ(Settings.clockskew, 0);
  EXPECT_EQ(Settings.check, 0);
  EXPECT_EQ(Settings.mcon, 0);
}

TEST_F(ConfigRead, LaterLinesReplaceEarlierOnes) {
  ASSERT_EQ(read_config("paclen 10\npaclen 20\nbaddr A\nbaddr B\n"), 0);
  EXPECT_EQ(Settings.paclen, 20);
  EXPECT_STREQ(Settings.baddr, "B\n");
}

TEST_F(ConfigRead, TheCheckoutsExampleFileReadsCleanAndGivesTheClockItsTicksBack) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/VEK.CFG", std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(read_config(text), 0) << row(21) << "\n" << row(22);
  // Bursts stop the BIOS clock; the example makes up for it, the default does not.
  EXPECT_EQ(Settings.clockskew, 1);
  settings_defaults();
  EXPECT_EQ(Settings.clockskew, 0);
}

}  // namespace
