// The frame monitor: header lines and the info that follows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "config/settings.h"
#include "core/vek.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "tests/support/ax25_ref.h"
#include "ui/capture.h"
#include "ui/video.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameDeleter {
  void operator()(Frame* f) const { frame_free(f); }
};
using FramePtr = std::unique_ptr<Frame, FrameDeleter>;

FramePtr parsed(const ax25_ref::Frame& f) {
  Bytes image = ax25_ref::raw_image(ax25_ref::encode(f));
  FramePtr frame(frame_parse(reinterpret_cast<const RawFrame*>(image.data())));
  EXPECT_TRUE(frame);
  return frame;
}

ax25_ref::Frame both_c(ax25_ref::Frame f, bool bit) {
  f.dest.bit7 = bit;
  f.source.bit7 = bit;
  return f;
}

ax25_ref::Frame with_pid(ax25_ref::Frame f, std::uint8_t pid) {
  f.pid = pid;
  return f;
}

ax25_ref::Frame via(ax25_ref::Frame f, std::vector<ax25_ref::Addr> digis) {
  f.digis = std::move(digis);
  return f;
}

struct HeaderCase {
  ax25_ref::Frame frame;
  const char* header;
};

TEST(MonitorHeader, LinesCharacterForCharacter) {
  using ax25_ref::command;
  using ax25_ref::response;
  const HeaderCase cases[] = {
      {via(command("SRC", "ID", 0x03), {{"RELAY", true, 3}, {"WIDE", false, 3}}),
       "SRC>ID [via RELAY*,WIDE]  <UI (Text)>"},
      {command("A", "B", 0x5A), "A>B  <I (Text) (P) R2 S5>"},
      {response("A", "B", 0x71), "A>B  <RR (F) R3>"},
      {command("A", "B", 0x3F), "A>B  <SABM (P)>"},
      {response("A", "B", 0x73), "A>B  <UA (F)>"},
      {with_pid(command("A", "B", 0x00), 0xCF), "A>B  <I (NET/ROM) R0 S0>"},
      {with_pid(command("A", "B", 0x03), 0x08), "A>B  <UI (PID=0x8)>"},
      {with_pid(command("A", "B", 0x03), 0xCC), "A>B  <UI (PID=0xCC)>"},
      {both_c(command("A", "B", 0x3F), true), "A>B  <SABM (P/F)>"},
      {both_c(command("A", "B", 0xB1), false), "A>B  <RR (P/F) R5>"},
      {response("A", "B", 0xE5), "A>B  <RNR R7>"},
      {command("A", "B", 0x29), "A>B  <REJ R1>"},
      {response("A", "B", 0x1F), "A>B  <DM (F)>"},
      {command("A", "B", 0x43), "A>B  <DISC>"},
      {response("A", "B", 0x97), "A>B  <FRMR (F)>"},
      {command("A", "B", 0x13), "A>B  <UI (Text) (P)>"},
      {command("A", "B", 0xAF), "A>B  <>"},
      {command("A", "B", 0xE3), "A>B  <>"},
      {command("A", "B", 0xF3), "A>B  < (P)>"},
      {command("ABCDEF-15", "CQ-1", 0x03), "ABCDEF-15>CQ-1  <UI (Text)>"},
      {via(command("A", "B", 0x03),
           {{"D1", true, 3}, {"D2", true, 3}, {"D3-4", true, 3}, {"D4", false, 3}, {"D5", false, 3}, {"D6", false, 3}}),
       "A>B [via D1*,D2*,D3-4*,D4,D5,D6]  <UI (Text)>"},
  };
  for (const HeaderCase& c : cases) {
    FramePtr f = parsed(c.frame);
    ASSERT_TRUE(f);
    monitor_header(f.get());
    EXPECT_STREQ(monitor_text, c.header);
  }
}

TEST(MonitorAppend, NeverOverrunsTheBuffer) {
  monitor_start();
  std::string piece(300, 'x');
  for (int i = 0; i < 5; ++i) monitor_append(piece.c_str());
  EXPECT_EQ(std::string(monitor_text), std::string(MONITOR_TEXT_SIZE - 1, 'x'));
  monitor_append("more");
  EXPECT_EQ(std::strlen(monitor_text), static_cast<std::size_t>(MONITOR_TEXT_SIZE - 1));
  monitor_start();
  EXPECT_STREQ(monitor_text, "");
  monitor_append("ab");
  monitor_append("");
  monitor_append("c");
  EXPECT_STREQ(monitor_text, "abc");
}

class MonitorScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot_virtual();
    program_boot();
    video_init();
    Settings.bright = 0x0F;
    Settings.normal = 0x07;
    term_clear();
  }
  static std::string row(int r) { return pc::row_text(r - 1); }
};

TEST_F(MonitorScreen, FrameWithoutInfoIsItsHeaderLineInBright) {
  FramePtr f = parsed(ax25_ref::command("A", "B", 0x3F));
  monitor_frame(f.get());
  EXPECT_EQ(row(1), "A>B  <SABM (P)>");
  EXPECT_EQ(pc::cell(0, 0).attr, 0x0F);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(term_row, 2);
  EXPECT_EQ(term_col, 1);
}

TEST_F(MonitorScreen, HeaderStartsOnAFreshLine) {
  term_write(0x07, "partial", 7);
  FramePtr f = parsed(ax25_ref::response("A", "B", 0x73));
  monitor_frame(f.get());
  EXPECT_EQ(row(1), "partial");
  EXPECT_EQ(row(2), "A>B  <UA (F)>");
  EXPECT_EQ(term_row, 3);
}

struct TextCase {
  const char* name;
  ax25_ref::Frame frame;
  std::vector<std::string> rows;  // rows 1.. of the window
  int next_row;
};

TEST_F(MonitorScreen, InfoAsTextWithItsLineEnds) {
  using ax25_ref::command;
  const TextCase cases[] = {
      {"ends with CR", command("A", "B", 0x03, "hello\rworld\r"), {"A>B  <UI (Text)>:", "hello", "world", ""}, 4},
      {"no line end", command("A", "B", 0x03, "abc"), {"A>B  <UI (Text)>:", "abc", ""}, 3},
      {"LF kept", command("A", "B", 0x03, "x\ny\n"), {"A>B  <UI (Text)>:", "x", "y", ""}, 4},
      {"CR LF gives an empty line", command("A", "B", 0x03, "p\r\nq"), {"A>B  <UI (Text)>:", "p", "", "q", ""}, 5},
      {"IP: no decoding", with_pid(command("A", "B", 0x03, "E\rF"), 0xCC), {"A>B  <UI (PID=0xCC)>:", "E", "F", ""}, 4},
      {"SABM with info", command("A", "B", 0x2F, "zz"), {"A>B  <SABM>:", "zz", ""}, 3},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    term_clear();
    FramePtr f = parsed(c.frame);
    monitor_frame(f.get());
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(row(static_cast<int>(i) + 1), c.rows[i]) << i;
    EXPECT_EQ(term_row, c.next_row);
    EXPECT_EQ(term_col, 1);
  }
}

TEST_F(MonitorScreen, InfoInNormalAttributeCountedNotEndedByNul) {
  FramePtr f = parsed(ax25_ref::command("A", "B", 0x03, std::string("a\0b", 3)));
  monitor_frame(f.get());
  EXPECT_EQ(pc::cell(1, 0).ch, 'a');
  EXPECT_EQ(pc::cell(1, 0).attr, 0x07);
  EXPECT_EQ(pc::cell(1, 2).ch, 'b');
  EXPECT_EQ(term_row, 3);
}

TEST_F(MonitorScreen, FrmrInfoTakesTheTextPath) {
  FramePtr f = parsed(ax25_ref::response("A", "B", 0x97, "\x01\x0D\x03"));
  monitor_frame(f.get());
  EXPECT_EQ(row(1), "A>B  <FRMR (F)>:");
  EXPECT_EQ(pc::cell(1, 0).ch, 0x01);
  EXPECT_EQ(pc::cell(2, 0).ch, 0x03);
  EXPECT_EQ(term_row, 4);
  EXPECT_EQ(f->info()[1], 0x0A);
}

TEST_F(MonitorScreen, UnnamedUFrameInfoTakesTheTextPath) {
  FramePtr f = parsed(ax25_ref::command("A", "B", 0xF3, "t"));
  monitor_frame(f.get());
  EXPECT_EQ(row(1), "A>B  < (P)>:");
  EXPECT_EQ(row(2), "t");
}

TEST_F(MonitorScreen, NetRomPacketDecodedInNormal) {
  ax25_ref::Frame f = with_pid(ax25_ref::command("NODE", "NODES", 0x03), 0xCF);
  f.info = {0xFF, 'H', 'U', 'B', ' ', ' ', ' '};
  FramePtr frame = parsed(f);
  monitor_frame(frame.get());
  EXPECT_EQ(row(1), "NODE>NODES  <UI (NET/ROM)>:");
  EXPECT_EQ(row(2), " NET/ROM: Routing for HUB");
  EXPECT_EQ(pc::cell(1, 0).ch, ' ');
  EXPECT_EQ(pc::cell(1, 1).attr, 0x07);
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(term_row, 3);
}

// What the capture file receives of the monitor: the header, the info, and
// one line end only where the info did not end its line.
TEST_F(MonitorScreen, CaptureGetsOneLineEndPerLine) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("vek_monitor_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  Settings.capture = 2048;
  capture_init();
  capture_open("CAP.TXT");
  ASSERT_EQ(capture_active(), 1);
  for (const char* info : {"one\r", "two", "", "x\r\ry"}) {
    FramePtr f = parsed(ax25_ref::command("A", "B", 0x03, info));
    monitor_frame(f.get());
  }
  capture_close();
  std::ifstream in("CAP.TXT", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::current_path(old);
  fs::remove_all(dir);
  EXPECT_EQ(text,
            "A>B  <UI (Text)>:\none\n"
            "A>B  <UI (Text)>:\ntwo\n"
            "A>B  <UI (Text)>\n"
            "A>B  <UI (Text)>:\nx\n\ny\n");
}

}  // namespace
