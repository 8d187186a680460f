// The "//" commands of the connected station, from the I frame that carries
// one to the I frames of the reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "pc/machine.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "tests/support/sweep.h"

namespace {

namespace fs = std::filesystem;
using ax25_ref::command;
using ax25_ref::response;
using peer::Heard;

constexpr const char* REMOTE = "REMOTE";
const std::string VERSION_LINE = ">> VEK Version 1.1e (compiled Aug 10 1993)  by TQXAM\r";
const std::string INVALID = ">> Invalid command.\r";
const std::string NO_FILE = ">> Can't access file.\r";

class Remote : public ::testing::Test {
 protected:
  program::Program files{""};
  peer::Rig rig;
  int remote_ns = 0;
  std::vector<Heard> other_frames;

  void SetUp() override {
    rig.input(command(REMOTE, peer::kStation, 0x3F));
    rig.sent();
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
  // One line from the remote in an I frame of its own, taken in sequence.
  void line_in(const std::string& info) {
    rig.input(command(REMOTE, peer::kStation, static_cast<std::uint8_t>(Link.send_next << 5 | remote_ns << 1), info));
    remote_ns = (remote_ns + 1) & 7;
  }
  // Everything the link sends from now on, acknowledged as it comes.
  std::string reply() {
    std::string text;
    for (int round = 0; round < 500; ++round) {
      link_tick();
      const std::vector<Heard> sent = rig.sent();
      bool any_i = false;
      for (const Heard& h : sent) {
        if (h.is_i()) {
          text += h.info;
          any_i = true;
        } else {
          other_frames.push_back(h);
        }
      }
      if (!any_i) break;
      rig.input(response(REMOTE, peer::kStation, static_cast<std::uint8_t>(0x01 | Link.send_next << 5)));
    }
    return text;
  }
  std::string ask(const std::string& cmd) {
    line_in(cmd + "\r");
    return reply();
  }
};

TEST_F(Remote, VersionWordInAnyCaseOtherWordsInvalid) {
  struct Case {
    const char* line;
    const std::string* answer;
  };
  const Case cases[] = {
      {"//VERSION", &VERSION_LINE},   {"//Version", &VERSION_LINE},
      {"//version", &VERSION_LINE},   {"//version 2 3", &VERSION_LINE},
      {"//version,x", &VERSION_LINE}, {"//ver", &INVALID},
      {"// version", &INVALID},       {"//", &INVALID},
      {"//versions", &INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ask(c.line), *c.answer);
  }
}

TEST_F(Remote, TheCommandShowsLocallyTheReplyDoesNot) {
  EXPECT_EQ(ask("//version"), VERSION_LINE);
  EXPECT_NE(pc::screen_text().find("//version"), std::string::npos);
  EXPECT_EQ(pc::screen_text().find(">> VEK"), std::string::npos);
}

TEST_F(Remote, TimeAndDateInTheCtimeForm) {
  line_in("//time\r");
  line_in("//DATE\r");
  const std::string both = reply();
  const std::regex one(
      ">> (Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}\r");
  ASSERT_EQ(both.size(), 2 * 28u) << both;
  EXPECT_TRUE(std::regex_match(both.substr(0, 28), one)) << both;
  EXPECT_TRUE(std::regex_match(both.substr(28), one)) << both;
  // The machine's calendar starts at Tue Aug 10 14:03:09 1993.
  EXPECT_EQ(both.substr(0, 21), ">> Tue Aug 10 14:03:0");
}

TEST_F(Remote, TypeSendsTheFileInPiecesThenTheEndMarker) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += static_cast<char>('a' + i % 26);
  files.write_file("notes.txt", text);
  line_in("//type notes.txt\r");
  // Queued at once, newest chunk first: the marker, 452, 1024, 1024 bytes.
  std::vector<int> chunks;
  for (OutChunk* c = Link.out_queue.newest; c != nullptr; c = c->older) chunks.push_back(c->length);
  EXPECT_EQ(chunks, (std::vector<int>{8, 452, 1024, 1024}));
  EXPECT_EQ(reply(), text + "\r>> EOF\r");
}

// Everything queued at once, taken straight off the queue: 128 KiB as read
// (DOS line ends count one byte), well past 16 bits.
std::string queued_reply() {
  std::string text;
  std::uint8_t piece[4096];
  while (std::uint16_t n = out_queue_take(piece, sizeof piece)) text.append(reinterpret_cast<char*>(piece), n);
  return text;
}

TEST_F(Remote, TypeQueuesAFileUpToTheBoundWholeAndRefusesALargerOneBeforeItsFirstByte) {
  constexpr std::size_t BOUND = 128 * 1024;
  std::string text;
  std::minstd_rand random(20);
  while (text.size() < BOUND) text += static_cast<char>('a' + random() % 26);
  const std::string TOO_LARGE = ">> File too large (over 131072 bytes).\r";
  struct Case {
    const char* command;
    const char* file;
    std::string content, reply;
  };
  const Case cases[] = {
      {"//type whole.txt", "whole.txt", text, text + "\r>> EOF\r"},
      {"//type dos.txt", "dos.txt", text.substr(0, BOUND - 2) + "\r\n", text.substr(0, BOUND - 2) + "\r\r>> EOF\r"},
      {"//type over.txt", "over.txt", text + "z", TOO_LARGE},
      {"//help", "vek.hlp", text + text, TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    files.write_file(c.file, c.content);
    line_in(std::string(c.command) + "\r");
    EXPECT_EQ(Link.out_queue.count, c.reply.size());
    EXPECT_EQ(queued_reply(), c.reply);
  }
  // The whole file still goes out on the air.
  files.write_file("small.txt", text.substr(0, 3000));
  EXPECT_EQ(ask("//type small.txt"), text.substr(0, 3000) + "\r>> EOF\r");
}

TEST_F(Remote, TypeTurnsDosLineEndsIntoCarriageReturns) {
  files.write_file("dos.txt", "one\r\ntwo\r\n");
  EXPECT_EQ(ask("//type dos.txt"), "one\rtwo\r\r>> EOF\r");
}

TEST_F(Remote, TypeFindsNamesWithoutRegardToCaseAndKeepsBlanks) {
  files.write_file("my notes.txt", "x\n");
  fs::create_directory(fs::path(files.dir()) / "sub");
  files.write_file("sub/inner.txt", "inner\n");
  EXPECT_EQ(ask("//type MY NOTES.TXT"), "x\r\r>> EOF\r");
  EXPECT_EQ(ask("//type sub/inner.txt"), "inner\r\r>> EOF\r");
  EXPECT_EQ(ask("//type SUB\\INNER.TXT"), "inner\r\r>> EOF\r");
  EXPECT_EQ(ask("//type ./sub/./inner.txt"), "inner\r\r>> EOF\r");
}

TEST_F(Remote, TypeServesOnlyTheWorkingDirectoryTree) {
  const fs::path dir = files.dir();
  fs::create_directory(dir / "sub");
  files.write_file("sub/inner.txt", "inner\n");
  files.write_file("inside.txt", "in\n");
  const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside.txt");
  {
    std::FILE* f = std::fopen(outside.c_str(), "w");
    std::fputs("secret\n", f);
    std::fclose(f);
  }
  fs::create_symlink(outside, dir / "leak.txt");
  fs::create_directory_symlink(dir.parent_path(), dir / "up");
  fs::create_symlink(dir / "inside.txt", dir / "alias.txt");
  const std::string outside_name = outside.filename().string();
  const std::string refused[] = {
      "//type " + outside.string(),        // absolute
      "//type \\etc\\passwd",              // absolute, DOS separators
      "//type ../" + outside_name,         // parent
      "//type sub/../../" + outside_name,  // parent further in
      "//type ..\\" + outside_name,        // parent, DOS separators
      "//type C:" + outside_name,          // a drive
      "//type c:\\autoexec.bat",           // a drive
      "//type leak.txt",                   // a link that leads out
      "//type up/" + outside_name,         // a linked directory that leads out
      "//type",                            // no name
      "//type missing.txt",                // no such file
      "//type sub",                        // a directory
  };
  for (const std::string& line : refused) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ask(line), NO_FILE);
  }
  EXPECT_EQ(ask("//type alias.txt"), "in\r\r>> EOF\r");  // a link that stays inside
  fs::remove(outside);
}

TEST_F(Remote, HelpAndInfoFiles) {
  EXPECT_EQ(ask("//help"), ">> Help not available.\r");
  EXPECT_EQ(ask("//info"), ">> Information not available.\r");
  files.write_file("vek.hlp", "Commands:\n//version\n");
  files.write_file("VEK.INF", "Station info\n");
  EXPECT_EQ(ask("//HELP me"), "Commands:\r//version\r");
  EXPECT_EQ(ask("//info"), "Station info\r");
}

TEST_F(Remote, ByeEndsTheConnectionWithoutAReply) {
  line_in("//bye\r");
  EXPECT_EQ(Link.state, LINK_DISCONNECTING);
  EXPECT_EQ(reply(), "");
  ASSERT_FALSE(other_frames.empty());
  EXPECT_EQ(other_frames[0].control, 0x43);
}

TEST_F(Remote, AnsweredWhileRecovering) {
  link_timer_event(1);
  rig.sent();
  ASSERT_EQ(Link.state, LINK_RECOVERY);
  EXPECT_EQ(ask("//version"), VERSION_LINE);
}

TEST_F(Remote, OnlyAtTheStartOfAFrame) {
  EXPECT_EQ(ask(" //help"), "");
  EXPECT_EQ(ask("text //version"), "");
  EXPECT_EQ(ask("/version"), "");
}

TEST_F(Remote, ACommandTooLongForTheLineBufferIsRefused) {
  files.write_file("vek.hlp", "help\n");
  // 77 characters of command text fit, blanks and line end at the end do not count.
  EXPECT_EQ(ask("//help " + std::string(72, 'x')), "help\r");
  EXPECT_EQ(ask("//help " + std::string(73, 'x')), INVALID);
  EXPECT_EQ(ask("//help" + std::string(150, ' ')), "help\r");
  EXPECT_EQ(ask("//type " + std::string(200, 'a')), INVALID);
}

TEST_F(Remote, AnyBytesGetAReplyOrInvalid) {
  std::mt19937 rng(7);
  const int lines = sweep::rounds(50, 300);  // a test run sends the first 50
  for (int i = 0; i < lines; ++i) {
    std::string line = "//";
    const int n = static_cast<int>(rng() % 254);
    for (int k = 0; k < n; ++k) line += static_cast<char>(rng() % 256);
    std::string word;
    for (std::size_t k = 2;
         k < line.size() && line[k] != ' ' && line[k] != ',' && !(line[k] >= 9 && line[k] <= 13) && line[k] != '\0';
         ++k) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[k])));
    }
    if (word == "bye") continue;
    SCOPED_TRACE(i);
    rig.input(command(REMOTE, peer::kStation, static_cast<std::uint8_t>(Link.send_next << 5 | remote_ns << 1), line));
    remote_ns = (remote_ns + 1) & 7;
    const std::string r = reply();
    EXPECT_EQ(r.substr(0, 3), ">> ") << r;
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
}

TEST_F(Remote, TheHelpAndInfoFilesBesideTheExampleConfiguration) {
  for (const char* name : {"VEK.HLP", "VEK.INF"})
    fs::copy_file(fs::path(VEK_SOURCE_DIR) / name, fs::path(files.dir()) / name);
  std::string help = files.read_file("VEK.HLP"), info = files.read_file("VEK.INF");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(info.empty());
  // Each command the station answers is in the help text.
  for (const char* word : {"//help", "//info", "//version", "//time", "//date", "//type", "//bye"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  std::replace(help.begin(), help.end(), '\n', '\r');
  std::replace(info.begin(), info.end(), '\n', '\r');
  EXPECT_EQ(ask("//help"), help);
  EXPECT_EQ(ask("//info"), info);
}

}  // namespace
