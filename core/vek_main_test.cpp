#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/config.h"
#include "config/settings.h"
#include "core/vek.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/video.h"

namespace {

using program::alt;
using program::Program;

constexpr const char* USAGE = "Usage:  VEK {-a} {-p<paramfile>}\n";
constexpr const char* PRESS_KEY = "                     ----- Press any key to continue ------";

TEST(CommandLine, Switches) {
  struct Case {
    std::vector<std::string> args;
    int result;
    std::string out;
    int auto_start;
    std::string path;
  } cases[] = {
      {{}, -1, "", 0, "VEK.CFG"},
      {{"-A", "-pMY.CFG"}, -1, "", 1, "MY.CFG"},
      {{"-pX", "-pY"}, -1, "", 0, "Y"},
      {{"-PLower.cfg"}, -1, "", 0, "Lower.cfg"},
      {{"-axyz"}, -1, "", 1, "VEK.CFG"},  // the rest of -a is ignored
      {{"-p"}, -1, "", 0, ""},
      {{"-p" + std::string(39, 'n')}, -1, "", 0, std::string(39, 'n')},
      {{"foo"}, 255, USAGE, 0, "VEK.CFG"},
      {{"-a", "foo", "-z"}, 255, USAGE, 1, "VEK.CFG"},
      {{""}, 255, USAGE, 0, "VEK.CFG"},
      {{"-z"}, 0, std::string("Unknown switch: -z\n") + USAGE, 0, "VEK.CFG"},
      {{"-"}, 0, std::string("Unknown switch: -\n") + USAGE, 0, "VEK.CFG"},
      {{"-zap", "foo"}, 0, std::string("Unknown switch: -zap\n") + USAGE, 0, "VEK.CFG"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"vek"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    SCOPED_TRACE(words.size() > 1 ? words[1] : "(none)");
    auto_start = 7;
    testing::internal::CaptureStdout();
    int result = vek_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(auto_start, c.auto_start);
    EXPECT_EQ(config_path, c.path);
  }
}

TEST(CommandLine, TooLongFileNameIsRefused) {
  std::string name(40, 'n');
  std::string arg = "-p" + name;
  char* argv[] = {const_cast<char*>("vek"), arg.data(), nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(vek_command_line(2, argv), 255);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("too long"), std::string::npos);
  EXPECT_NE(out.find(name), std::string::npos);
  EXPECT_STREQ(config_path, "VEK.CFG");
}

TEST(Program, StartsWithoutWaitingAndEndsOnAltX) {
  Program p(program::basic_config() + "capture 512\n", "MY.CFG");
  std::vector<std::string> during;
  p.at(0.5, [&] {
    for (int r = 1; r <= 25; ++r) during.push_back(Program::row(r));
  });
  p.key(1.0, alt('x'));
  auto result = p.run({"-A", "-pMY.CFG"});
  ASSERT_EQ(result.end, Program::End::Exit);
  EXPECT_EQ(result.status, 0);
  EXPECT_LT(result.seconds, 1.1);
  ASSERT_EQ(during.size(), 25u);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(during[r], "") << "row " << r + 1;
  EXPECT_NE(during[23].find("N0CALL"), std::string::npos) << during[23];
  // Restored: the window blank, the shape found at boot back.
  EXPECT_EQ(pc::screen_text(), std::string(25, '\n'));
  EXPECT_EQ(pc::cursor().start_line, 6);
  EXPECT_EQ(pc::cursor().end_line, 7);
}

TEST(Program, LaterFileSwitchWins) {
  Program p(program::basic_config("X0X"), "X");
  p.write_file("Y", program::basic_config("Y0Y"));
  std::string row24;
  p.at(0.5, [&] { row24 = Program::row(24); });
  p.key(1.0, alt('x'));
  auto result = p.run({"-a", "-pX", "-pY"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(row24.find("Y0Y"), std::string::npos) << row24;
}

TEST(Program, WaitsForAKeyAfterTheBannerUnlessTold) {
  Program p;
  std::string row1, row24;
  p.at(1.0, [&] {
    row1 = Program::row(1);
    row24 = Program::row(24);
  });
  p.key(2.0, 0x3920);
  std::string status_row;
  p.at(2.5, [&] { status_row = Program::row(24); });
  p.key(3.0, alt('x'));
  auto result = p.run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(row1, "     " + std::string(7, '=') + std::string(56, ' ') + std::string(7, '='));
  EXPECT_EQ(row24, PRESS_KEY);
  EXPECT_NE(status_row.find("N0CALL"), std::string::npos) << status_row;
}

TEST(Program, BadConfigurationEndsAfterAKey) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::string message;
  } cases[] = {
      {{"-a"}, "mycall N0CALL\nfrobnicate 3\n", "unknown cmd frobnicate"},
      {{"-a", "-p"}, "", "Error -- Can't find configuration file ''"},
      {{"-a", "-pNONE.CFG"}, "", "Error -- Can't find configuration file 'NONE.CFG'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          Program p(c.config, c.config.empty() ? "" : "VEK.CFG");
          std::string screen;
          p.at(1.0, [&] { screen = Program::screen(); });
          p.key(2.0, 0x1C0D);
          auto result = p.run(c.args);
          bool ok = result.end == Program::End::Exit && result.status == 255 &&
                    screen.find(c.message) != std::string::npos && screen.find(PRESS_KEY) != std::string::npos &&
                    result.seconds >= 2.0 && Program::row(1).empty() && Program::row(22).empty() &&
                    pc::cursor().start_line == 6;
          if (!ok)
            std::fprintf(stderr, "status %d at %.2f s, screen:\n%s", result.status, result.seconds, screen.c_str());
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(Program, ConfigurationMessageAppearsBelowTheBanner) {
  Program p("mycall N0CALL\nfrobnicate 3\n");
  std::string banner_row, message_rows;
  p.at(1.0, [&] {
    banner_row = Program::row(3);
    message_rows = Program::row(22) + Program::row(23);
  });
  p.key(2.0, 0x1C0D);
  p.run({"-a"});
  EXPECT_NE(banner_row.find("vv"), std::string::npos);
  EXPECT_NE(message_rows.find("frobnicate"), std::string::npos) << message_rows;
}

TEST(Program, ExitClosesTheCaptureFile) {
  Program p;
  double t = p.key(0.5, alt('l'));
  t = p.type(t + 0.1, "cap.txt\r");
  p.at(t + 0.2, [] { term_text(0x07, "captured line\n"); });
  p.key(t + 0.5, alt('x'));
  std::string message;
  p.at(t + 1.0, [&] { message = Program::row(23); });
  auto result = p.run({"-a"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(message.find("Closing capture file  CAP.TXT"), std::string::npos) << message;
  EXPECT_EQ(p.read_file("CAP.TXT"), "captured line\n");
  EXPECT_EQ(capture_active(), 0);
}

TEST(Program, BeaconIsArmedAtStartUpAndServedByTheLoop) {
  Program p(program::basic_config() + "beacon 10\nbtext hello\n");
  radio::TestAir air;
  p.attach(&air);
  p.key(25.0, alt('x'));
  auto result = p.run({"-a"});
  EXPECT_EQ(result.status, 0);
  std::vector<double> keyed;
  for (const auto& tr : air.transitions())
    if (tr.line == radio::TestAir::Line::Ptt && tr.level)
      keyed.push_back(static_cast<double>(tr.t) / pc::kInputClockHz);
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_NEAR(keyed[0], 10.0, 0.5);
  EXPECT_NEAR(keyed[1], 20.0, 1.0);
}

TEST(Program, StatusScreenCountsUptimeFromTheEndOfStartUp) {
  Program p;
  p.key(2.0, 0x3920);  // start-up waits for this key
  p.key(67.0, alt('s'));
  std::string line;
  p.at(67.5, [&] { line = Program::row(4); });
  p.key(68.0, 0x3920);
  p.key(69.0, alt('x'));
  auto result = p.run({}, 120);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(line, "|      Status at 08/10/93 14:04:16      Uptime 0 00:01:05");
}

TEST(Program, AltXWaitsForTheEndOfTheConnection) {
  Program p;
  p.at(0.5, [] { Link.state = LINK_CONNECTED; });
  p.key(1.0, alt('x'));
  int beeps = -1;
  p.at(1.5, [&] {
    beeps = pc::beep_count();
    Link.state = LINK_DISCONNECTED;
  });
  p.key(2.0, alt('x'));
  auto result = p.run({"-a"});
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(result.status, 0);
  EXPECT_NEAR(result.seconds, 2.0, 0.05);
}

TEST(Program, CommandKeysOpenTheirScreens) {
  struct Case {
    char letter;
    std::string shown;
    std::string close;  // keys that close it again
  } cases[] = {
      {'h', "VEK Help", " "},
      {'s', "VEK Status", " "},
      {'p', "Press any key to resume", " "},
      {'n', "Nodes Recently Heard", " "},
      {'c', "Connect to -->", "\x1b"},
      {'l', "Capture file? -->", "\x1b"},
      {'j', "Snapshot file? -->", "\x1b"},
  };
  Program p;
  double t = 0.5;
  std::vector<std::string> seen;
  for (const Case& c : cases) {
    p.key(t, alt(c.letter));
    p.at(t + 0.3, [&seen] { seen.push_back(Program::screen()); });
    t = p.type(t + 0.5, c.close) + 0.3;
  }
  p.key(t, alt('x'));
  auto result = p.run({"-a"});
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_NE(seen[i].find(cases[i].shown), std::string::npos) << cases[i].letter << "\n" << seen[i];
}

TEST(Program, SnapshotThroughTheKeyboardLoop) {
  Program p;
  double t = p.key(0.5, alt('j'));
  t = p.type(t + 0.2, "shot.txt\r");
  p.key(t + 3.0, alt('x'));
  p.run({"-a"});
  std::string file = p.read_file("SHOT.TXT");
  EXPECT_NE(file.find("N0CALL"), std::string::npos) << file;
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 24);
}

TEST(Program, TransmitterIsUnkeyedAtOnceOnTheDefaultLine) {
  Program p(program::basic_config() + "pttport 0x37A 0x01 0\n");
  radio::TestAir air;
  p.attach(&air);
  pc::out(0x378, 0x02);  // PTT left keyed
  ASSERT_TRUE(air.ptt());
  std::string row3;
  p.at(0.5, [&] { row3 = Program::row(3); });
  p.key(1.0, 0x3920);
  p.key(1.5, alt('x'));
  p.run({});
  ASSERT_FALSE(air.transitions().empty());
  EXPECT_EQ(air.transitions()[1].line, radio::TestAir::Line::Ptt);
  EXPECT_FALSE(air.transitions()[1].level);
  EXPECT_LT(air.transitions()[1].t, program::at_seconds(0.01));
  EXPECT_NE(row3.find("vv"), std::string::npos);  // the banner came after it
}

TEST(Program, OutOfMemoryStop) {
  pc::boot_virtual();
  program_boot();
  settings_defaults();
  video_init();
  set_cursor(3, 10);
  pc::script_key(program::at_seconds(1.0), 0x1C0D);
  std::string row10, row24;
  pc::at_time(program::at_seconds(0.5), [&] {
    row10 = Program::row(10);
    row24 = Program::row(24);
  });
  pc::set_time_limit(program::at_seconds(5));
  int status = -1;
  try {
    fatal_out_of_memory();
  } catch (const pc::Exit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 255);
  EXPECT_EQ(row10, "    Fatal Error -- Out of Memory!");
  EXPECT_EQ(row24, PRESS_KEY);
  EXPECT_EQ(Program::row(10), "");
  EXPECT_EQ(pc::cursor().start_line, 6);
}

}  // namespace
