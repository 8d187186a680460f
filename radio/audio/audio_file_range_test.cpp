// Float sound files may hold any value: what the reader gives the
// demodulator stays finite and within full scale, and values inside it
// come through as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "radio/audio/audio_file.h"
#include "tests/support/scratch.h"

namespace {

// A 32-bit float mono WAV (format 3) of these samples, byte by byte.
std::string float_wav(const std::vector<float>& samples) {
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const auto data = static_cast<std::uint32_t>(samples.size() * 4);
  std::string w = "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(3) + u16(1) + u32(8000) + u32(32000) + u16(4) +
                  u16(32) + "data" + u32(data);
  for (float f : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    w += u32(bits);
  }
  return w;
}

std::vector<float> read_all(const std::string& path) {
  std::string why;
  auto source = radio::open_audio_file_source(path, 48000, &why);
  EXPECT_TRUE(source) << why;
  std::vector<float> all;
  if (!source) return all;
  std::vector<float> buf(64);
  for (int i = 0; i < 1000 && !source->ended(); ++i) {
    const std::size_t n = source->read(buf.data(), buf.size());
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  }
  return all;
}

TEST(AudioFileRange, SamplesStayWithinFullScale) {
  const std::string dir = scratch::make_dir("audio-range");
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> in, want;
  };
  const Case cases[] = {
      {"within full scale: as written", {0.0f, 0.5f, -0.25f, 1.0f, -1.0f}, {0.0f, 0.5f, -0.25f, 1.0f, -1.0f}},
      {"beyond full scale: clipped", {2.0f, -3.5f, 1e30f}, {1.0f, -1.0f, 1.0f}},
      {"not numbers: silence", {nan, inf, -inf, 0.5f}, {0.0f, 0.0f, 0.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/case.wav";
    std::ofstream(path, std::ios::binary) << float_wav(c.in);
    EXPECT_EQ(read_all(path), c.want);
  }
}

TEST(AudioFileRange, FoundByFuzzing) {
  // A float WAV header with an odd sample width over a few data bytes.
  const std::vector<float> got =
      read_all(std::string(VEK_SOURCE_DIR) + "/radio/audio/fixtures/float_wav_out_of_range.wav");
  for (float v : got) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(std::fabs(v), 1.0f);
  }
}

}  // namespace
