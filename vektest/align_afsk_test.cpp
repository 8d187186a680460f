// The alignment mode on the AFSK modem with its slicer's own edges
// (retime=off): recordings with a known timing fault read as that fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "radio/afsk/afsk_modem.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/scratch.h"
#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;

class AlignAfskTest : public vektest_test::VektestTest {
 protected:
  // Plays the file on the AFSK modem into the alignment mode; the numbers
  // of the first result line.
  bool measure(const std::string& file, double seconds, long& rise, long& fall) {
    radio::AfskSettings s;
    s.in = "file:" + file;
    s.retime = false;
    std::string why;
    auto modem = radio::AfskModem::open(s, &why);
    EXPECT_TRUE(modem) << why;
    if (!modem) return false;
    pc::attach_port_device(modem.get());
    key(10 * kMs, VT_KEY_F1);
    const auto end = static_cast<pc::Clocks>(seconds * 1000) * kMs;
    std::string result;
    at(end, [&] { result = cells(15, 16, 60); });
    key(end + 100 * kMs, VT_KEY_SPACE);
    key(end + 200 * kMs, VT_KEY_ESC);
    EXPECT_EQ(run(), 0);
    pc::attach_port_device(nullptr);
    char a[16] = {}, b[16] = {};
    if (std::sscanf(result.c_str(), "Low -> High error: %15s High -> Low error: %15s", a, b) != 2) {
      ADD_FAILURE() << result;
      return false;
    }
    rise = std::strtol(a, nullptr, 10);
    fall = std::strtol(b, nullptr, 10);
    return true;
  }
  scratch::Dir dir_{"align-afsk"};
};

TEST_F(AlignAfskTest, MarkTonesLongAndSpaceShort) {
  struct Case {
    const char* what;
    int rate;
    double stretch;  // bits added to every mark run and taken from every space run
    long lo, hi;     // rise within [lo, hi], fall within [-hi, -lo]
  };
  // "About" a fault of 10 is 8 to 12: the figure is a truncated mean, and a
  // single-bit tone keeps a trace of its neighbours in the correlators.
  const Case cases[] = {
      {"perfectly timed", 48000, 0.0, -1, 1},
      {"mark a tenth long, space a tenth short", 48000, 0.1, 8, 12},
      {"mark a tenth long at 44100 Hz", 44100, 0.1, 8, 12},
      {"mark a tenth long at 22050 Hz", 22050, 0.1, 8, 12},
      {"mark a tenth long at 11025 Hz", 11025, 0.1, 8, 12},
      {"mark a twentieth short, space a twentieth long", 48000, -0.05, -7, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reboot();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> len(1, 6);
    std::vector<std::pair<bool, double>> runs;
    runs.push_back({true, 240.0});  // 0.2 s of mark before the first edge
    for (int i = 0; i < 1500; ++i) {
      const bool mark = i % 2 == 1;
      runs.push_back({mark, len(rng) + (mark ? c.stretch : -c.stretch)});
    }
    afsk_ref::Audio audio = afsk_ref::silence(0.1, c.rate);
    const afsk_ref::Audio tones = afsk_ref::render_runs(runs, c.rate, 0.5);
    audio.insert(audio.end(), tones.begin(), tones.end());
    const std::string file = dir_.file("align.wav");
    ASSERT_TRUE(afsk_ref::write_wav(file, audio, c.rate));
    long rise = 0, fall = 0;
    ASSERT_TRUE(measure(file, static_cast<double>(audio.size()) / c.rate + 0.3, rise, fall));
    EXPECT_GE(rise, c.lo);
    EXPECT_LE(rise, c.hi);
    EXPECT_GE(-fall, c.lo);
    EXPECT_LE(-fall, c.hi);
  }
}

// Direwolf's own clean test audio, when Direwolf is installed.
TEST_F(AlignAfskTest, CleanGenPacketsReadsAboutZero) {
  if (std::system("command -v gen_packets >/dev/null 2>&1") != 0) GTEST_SKIP() << "gen_packets is not installed";
  const std::string file = dir_.file("clean.wav");
  ASSERT_EQ(std::system(("gen_packets -r 48000 -o " + file + " >/dev/null 2>&1").c_str()), 0);
  long rise = 99, fall = 99;
  ASSERT_TRUE(measure(file, 3.5, rise, fall));
  EXPECT_LE(std::labs(rise), 1);
  EXPECT_LE(std::labs(fall), 1);
}

}  // namespace
