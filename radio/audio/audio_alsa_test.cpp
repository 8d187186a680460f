// ALSA endpoints through ALSA's own user-space plugins, no sound card: a
// `file` PCM over `null` writes what is played to a file and plays a file
// of the test's own as captured audio. The PCMs come from a configuration
// of the test's own, read after the system's.
#include "radio/audio/audio_alsa.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real ALSA endpoints against PCMs backed by files, so that samples can be compared one
// by one. The fixture writes a private ALSA configuration with a capture PCM fed from in.raw and a
// playback PCM recorded to out.raw. A capture test must write in.raw before opening its source; a
// playback test must destroy its sink before reading out.raw. The tests cover capture order and
// waking, whole bursts between silence, the shrinking of queued silence, and the messages for PCMs
// that cannot be used.
class Alsa : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files, and
    // the same id in the PCM names keeps those apart too.
    dir_ = fs::temp_directory_path() / ("vek-alsa-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tag_ = std::to_string(getpid());
    const fs::path conf = dir_ / "asound.conf";
    std::ofstream(conf) << "pcm.vekin" << tag_ << " { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                        << (dir_ / "in.raw").string() << "\" format \"raw\" }\n"
                        << "pcm.vekout" << tag_ << " { type file slave.pcm \"null\" file \""
                        << (dir_ / "out.raw").string() << "\" format \"raw\" }\n";
    // The system's file comes first in the colon-separated list and the test's own adds to it.
    // This has to be set before a test opens its first PCM, because ALSA reads the path when it
    // loads its configuration.
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_raw(const std::vector<std::int16_t>& samples) {
    std::ofstream out(dir_ / "in.raw", std::ios::binary);
    for (std::int16_t s : samples) {
      const auto u = static_cast<std::uint16_t>(s);
      // Low byte first, the order of the S16_LE format that the endpoints ask for: -30000 is
      // 0x8AD0 and is written as D0 8A.
      out.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    }
  }
  std::vector<std::int16_t> read_out() const {
    std::ifstream in(dir_ / "out.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> s(bytes.size() / 2);
    // Each byte goes through uint8_t first. Where char is signed, a low byte such as D0 would
    // otherwise be sign-extended and overwrite the high byte when the two are joined.
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                                  (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8)));
    return s;
  }

  fs::path dir_;
  std::string tag_;
};

// A pattern without zeros, so that it stands out of the silence around it.
std::vector<std::int16_t> pattern(std::size_t n, int seed) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Values run from -30000 to 29999, inside the 16-bit range, and a 0 is turned into 1. With
    // seed 1 the first two are 14729 and 22648; another seed gives another sequence, so two bursts
    // can be told apart.
    const int v = static_cast<int>((i * 7919 + static_cast<std::size_t>(seed) * 104729) % 60000) - 30000;
    s[i] = static_cast<std::int16_t>(v == 0 ? 1 : v);
  }
  return s;
}

TEST_F(Alsa, CapturedSamplesArriveInOrderWithTheWakeDescriptorReadable) {
  // 200 ms at 48000 Hz, twice the 100 ms that makes the wake descriptor readable.
  const std::vector<std::int16_t> want = pattern(9600, 1);
  write_raw(want);
  std::string why;
  auto source = radio::open_alsa_source("vekin" + tag_, 48000, &why);
  ASSERT_TRUE(source) << why;
  EXPECT_TRUE(source->live());
  EXPECT_EQ(source->rate(), 48000);
  pollfd p{source->wake_fd(), POLLIN, 0};
  // Polled before anything is read, so the descriptor has to become readable through the captured
  // samples alone.
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  std::vector<float> got;
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (got.size() < want.size() && std::chrono::steady_clock::now() < give_up) {
    // An odd size that does not divide the usual period, so reads cut across the blocks in which
    // the card thread queues samples.
    float buf[333];
    const std::size_t n = source->read(buf, std::size(buf));
    got.insert(got.end(), buf, buf + n);
    // The wait has a short limit because fewer samples than the wake level may be left, and the
    // descriptor then stays quiet.
    if (n == 0) poll(&p, 1, 20);
  }
  ASSERT_GE(got.size(), want.size());
  // Exact equality is justified: dividing a 16-bit integer by 32768, a power of two, loses nothing
  // in a float.
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i] / 32768.0f) << "sample " << i;
  // (Past its end the file plugin repeats its last period: ALSA's doing.)
  EXPECT_FALSE(source->ended());
}

TEST_F(Alsa, PlayedSamplesReachTheCardWholeBetweenSilence) {
  // 3000 samples are not a whole number of 480-frame periods, so the end of the burst has to share
  // a period with silence.
  const std::vector<std::int16_t> burst = pattern(3000, 2);
  std::vector<float> samples;
  // Divides by the 32767 that the sink multiplies by. Rounding to the nearest integer then gives
  // back the original sample, which allows the exact comparison below.
  for (std::int16_t s : burst) samples.push_back(s / 32767.0f);
  std::string why;
  auto sink = radio::open_alsa_sink("vekout" + tag_, 48000, &why);
  ASSERT_TRUE(sink) << why;
  EXPECT_TRUE(sink->live());
  std::this_thread::sleep_for(50ms);  // silence first
  // In pieces, as the modem writes while the PC's time passes.
  for (std::size_t at = 0; at < samples.size(); at += 700)
    sink->write(samples.data() + at, std::min<std::size_t>(700, samples.size() - at));
  sink->flush();
  // The burst lasts 62.5 ms at 48000 Hz, which leaves ample time for it to be taken from the queue
  // before the sink is destroyed.
  std::this_thread::sleep_for(200ms);
  // Destroying the sink joins its thread and closes the PCM, so the recording is complete before
  // it is read.
  sink.reset();
  const std::vector<std::int16_t> out = read_out();
  std::size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  ASSERT_LT(first, out.size()) << "nothing but silence was played";
  EXPECT_GT(first, 0u) << "no silence before the burst";
  ASSERT_GE(out.size(), first + burst.size());
  // The burst holds no zeros, so silence slipped in between two pieces would fail here, as would a
  // lost or repeated sample.
  for (std::size_t i = 0; i < burst.size(); ++i) ASSERT_EQ(out[first + i], burst[i]) << "sample " << i;
  for (std::size_t i = first + burst.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "after the burst";
}

TEST_F(Alsa, SilencePilingUpBehindASlowCardIsDroppedButBurstsAreNot) {
  const std::vector<std::int16_t> a = pattern(1000, 3), b = pattern(1000, 4);
  std::vector<float> samples;
  for (std::int16_t s : a) samples.push_back(s / 32767.0f);
  // Sent in the same write as both bursts, 50000 samples in all, so the queue gets far more than
  // the card has asked for.
  samples.insert(samples.end(), 48000, 0.0f);  // a second of silence queued at once
  for (std::int16_t s : b) samples.push_back(s / 32767.0f);
  std::string why;
  auto sink = radio::open_alsa_sink("vekout" + tag_, 48000, &why);
  ASSERT_TRUE(sink) << why;
  sink->write(samples.data(), samples.size());
  std::this_thread::sleep_for(300ms);
  sink.reset();
  const std::vector<std::int16_t> out = read_out();
  std::size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  ASSERT_GE(out.size(), first + a.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[first + i], a[i]) << "first burst, sample " << i;
  // The search for the second burst starts right after the first, so the distance skipped is the
  // silence that was really played.
  std::size_t second = first + a.size();
  while (second < out.size() && out[second] == 0) ++second;
  // 4800 samples are 0.1 s, a tenth of the silence that was queued. Both bursts must still be
  // whole, so the shortening may touch silence only.
  EXPECT_LT(second - (first + a.size()), 4800u) << "the queued silence should have shrunk below 0.1 s";
  ASSERT_GE(out.size(), second + b.size());
  for (std::size_t i = 0; i < b.size(); ++i) ASSERT_EQ(out[second + i], b[i]) << "second burst, sample " << i;
}

TEST_F(Alsa, PcmsThatCannotBeUsedAreNamedWithTheReason) {
  const std::string missing = "vek-no-such-pcm-" + tag_;
  struct Bad {
    bool capture;
    std::string pcm;
    int rate;
    std::string why;
  };
  // The rows with a bad rate name PCMs that do exist, so the rate is the only thing left to
  // refuse.
  const Bad bad[] = {
      {true, missing, 48000, "cannot open the PCM for capture: "},
      {false, missing, 48000, "cannot open the PCM for playback: "},
      {true, "", 48000, "name a PCM, as alsa:default or alsa:plughw:1,0"},
      {false, "", 48000, "name a PCM, as alsa:default or alsa:plughw:1,0"},
      {true, "vekin" + tag_, 0, "the rate 0 Hz is out of range"},
      {false, "vekout" + tag_, -44100, "the rate -44100 Hz is out of range"},
  };
  for (const Bad& b : bad) {
    std::string why;
    const bool opened = b.capture ? radio::open_alsa_source(b.pcm, b.rate, &why) != nullptr
                                  : radio::open_alsa_sink(b.pcm, b.rate, &why) != nullptr;
    EXPECT_FALSE(opened) << b.pcm;
    EXPECT_EQ(why.substr(0, b.why.size()), b.why);
    // An expected text that ends in a space is only the start of a message and must be followed by
    // ALSA's own words. The other texts are complete, so for them a message that is not empty is
    // enough.
    EXPECT_GT(why.size(), b.why.back() == ' ' ? b.why.size() : 0u) << "the reason ALSA gave is missing";
  }
}

}  // namespace
