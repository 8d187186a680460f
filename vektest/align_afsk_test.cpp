// The alignment mode on the AFSK modem as vektest opens it (told that it
// aligns, re-timing asked for by default): recordings with a known timing
// fault read as that fault, runs of random lengths and real frames alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "radio/afsk/afsk_modem.h"
#include "tests/support/afsk_channel.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/scratch.h"
#include "vektest/vektest_fixture.h"

namespace {

using vektest_test::kMs;

class AlignAfskTest : public vektest_test::VektestTest {
 protected:
  // As vektest's entry does before it opens a modem.
  void SetUp() override {
    VektestTest::SetUp();
    radio::afsk_alignment_use(true);
  }
  void TearDown() override {
    radio::afsk_alignment_use(false);
    VektestTest::TearDown();
  }
  // Plays the file on the AFSK modem into the alignment mode; the numbers
  // of the first result line.
  bool measure(const std::string& file, double seconds, long& rise, long& fall) {
    radio::AfskSettings s;
    s.in = "file:" + file;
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

// Real frames (flags, stuffing, runs of every length the line has), all
// in one burst, as a modulator whose marks run long and spaces short
// sends them.
afsk_ref::Audio frames_audio(int rate, double stretch, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<hdlc_ref::Bytes> frames;
  for (int i = 0; i < 8; ++i) {
    std::string info = "frame " + std::to_string(i) + ": ";
    for (int k = 0; k < 60; ++k) info += static_cast<char>(' ' + rng() % 95);
    frames.push_back(ax25_ref::encode(ax25_ref::command("N0CALL-" + std::to_string(1 + i), "APVK", 0x03, info)));
  }
  afsk_ref::Audio audio = afsk_ref::silence(0.1, rate);
  const afsk_ref::Audio tones =
      afsk_channel::render(hdlc_ref::burst_bits(frames, {40, 2, 4}), rate, 0.5, {1200.0, 2200.0, 1200.0, stretch});
  audio.insert(audio.end(), tones.begin(), tones.end());
  return audio;
}

TEST_F(AlignAfskTest, FramesWithMarksLongReadTheFault) {
  struct Case {
    int rate;
    double stretch;
    long lo, hi;  // rise within [lo, hi], fall within [-hi, -lo]
  };
  const Case cases[] = {
      {48000, 0.1, 8, 12}, {44100, 0.1, 8, 12}, {22050, 0.1, 8, 12}, {11025, 0.1, 8, 12},
      {48000, 0.0, -1, 1}, {44100, 0.0, -1, 1}, {11025, 0.0, -1, 1}, {44100, -0.1, -12, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, stretch " + std::to_string(c.stretch));
    reboot();
    const afsk_ref::Audio audio = frames_audio(c.rate, c.stretch, 3);
    const std::string file = dir_.file("frames.wav");
    ASSERT_TRUE(afsk_ref::write_wav(file, audio, c.rate));
    long rise = 0, fall = 0;
    ASSERT_TRUE(measure(file, static_cast<double>(audio.size()) / c.rate + 0.3, rise, fall));
    std::printf("%d Hz, marks %+.0f %% of a bit: %ld / %ld\n", c.rate, c.stretch * 100, rise, fall);
    EXPECT_GE(rise, c.lo);
    EXPECT_LE(rise, c.hi);
    EXPECT_GE(-fall, c.lo);
    EXPECT_LE(-fall, c.hi);
  }
}

// The same frames through an FM radio's emphasis curves: quoted (the tilt
// skews a slicer by about a tenth of a bit, as it would a hardware modem's).
TEST_F(AlignAfskTest, EmphasisedFramesAreQuoted) {
  for (const bool down : {true, false}) {
    for (const double stretch : {0.0, 0.1}) {
      reboot();
      afsk_ref::Audio audio = frames_audio(44100, stretch, 4);
      if (down)
        afsk_channel::deemphasise(audio, 44100);
      else
        afsk_channel::preemphasise(audio, 44100);
      const std::string file = dir_.file("tilt.wav");
      ASSERT_TRUE(afsk_ref::write_wav(file, audio, 44100));
      long rise = 0, fall = 0;
      ASSERT_TRUE(measure(file, static_cast<double>(audio.size()) / 44100 + 0.3, rise, fall));
      std::printf("%s, marks %+.0f %% of a bit: %ld / %ld\n", down ? "de-emphasised" : "pre-emphasised", stretch * 100,
                  rise, fall);
    }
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
