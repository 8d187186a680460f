// vektest on the sound-card modem in a real terminal (tmux): the program
// tells the modem at start-up that it aligns, so the alignment mode reads
// the tones' own edges even with the modem's re-timing asked for
// (retime=on, the default): a recording whose marks run a tenth of a bit
// long reads as that fault, where the re-timed line would read 0.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/afsk_ref.h"
#include "tests/support/scratch.h"
#include "tests/support/station.h"

namespace {

TEST(TmuxVektest, AlignmentOnTheAfskModemReadsTheTonesWhateverItsRetiming) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  scratch::Dir dir("vektest-afsk");
  // 1.5 s of quiet (time to reach the mode), then 3 s of runs of 1 to 6
  // bits, every mark a tenth of a bit long and every space as much short.
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> len(1, 6);
  std::vector<std::pair<bool, double>> runs = {{true, 120.0}};
  for (int i = 0; i < 1000; ++i) runs.push_back({i % 2 == 1, len(rng) + (i % 2 == 1 ? 0.1 : -0.1)});
  afsk_ref::Audio audio = afsk_ref::silence(1.5, 48000);
  const afsk_ref::Audio tones = afsk_ref::render_runs(runs, 48000, 0.5);
  audio.insert(audio.end(), tones.begin(), tones.end());
  const std::string file = dir.file("fault.wav");
  ASSERT_TRUE(afsk_ref::write_wav(file, audio, 48000));

  station::Channel air("vektest-afsk");
  station::Terminal t(air, "", {},
                      "env VEK_MODEM='afsk:in=file:" + file + ";retime=on' '" + station::build_binary("vektest") + "'");
  ASSERT_TRUE(t.started());
  ASSERT_NE(t.wait_for_screen("Alignment and Test Program", 15), "") << t.screen();
  t.key("F1");
  ASSERT_NE(t.wait_for_screen("Modem Alignment", 5), "") << t.screen();
  const std::string measured = t.wait_for_screen("Low -> High error:", 20);
  ASSERT_NE(measured, "") << t.screen();
  const std::vector<std::string> lines = station::screen_lines(measured);
  ASSERT_GE(lines.size(), 16u);
  const std::string& line = lines[15];
  long rise = 99, fall = 99;
  const auto at = line.find("Low -> High error:");
  ASSERT_EQ(std::sscanf(line.c_str() + at, "Low -> High error: %ld%% High -> Low error: %ld%%", &rise, &fall), 2)
      << line;
  EXPECT_GE(rise, 8) << line;
  EXPECT_LE(rise, 12) << line;
  EXPECT_GE(-fall, 8) << line;
  EXPECT_LE(-fall, 12) << line;
  t.key("a");
  t.key("Escape");
}

}  // namespace
