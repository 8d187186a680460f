#include "tests/support/afsk_ref.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace afsk_ref {
namespace {

constexpr double kPi = 3.14159265358979323846;

void put16(std::ofstream& f, std::uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  f.write(b, 2);
}
void put32(std::ofstream& f, std::uint32_t v) {
  put16(f, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(f, static_cast<std::uint16_t>(v >> 16));
}
std::int16_t pcm(float v) {
  const double c = v > 1.0f ? 1.0 : v < -1.0f ? -1.0 : v;
  return static_cast<std::int16_t>(std::lround(c * 32767.0));
}

}  // namespace

Audio render(const hdlc_ref::Bits& bits, int rate, double amplitude, double baud) {
  Audio out;
  const double per_bit = rate / baud;
  const auto total = static_cast<std::size_t>(std::ceil(static_cast<double>(bits.size()) * per_bit));
  out.reserve(total);
  bool mark = true;
  double phase = 0;
  std::size_t bit = 0;
  for (std::size_t n = 0; n < total; ++n) {
    // The tone of the bit this sample falls in; each bit's 0 flips it.
    while (bit < bits.size() && n >= static_cast<std::size_t>(std::ceil(static_cast<double>(bit) * per_bit))) {
      if (!bits[bit]) mark = !mark;
      ++bit;
    }
    out.push_back(static_cast<float>(amplitude * std::sin(phase)));
    phase += 2 * kPi * (mark ? 1200.0 : 2200.0) / rate;
    if (phase > 2 * kPi) phase -= 2 * kPi;
  }
  return out;
}

Audio render_runs(const std::vector<std::pair<bool, double>>& runs, int rate, double amplitude, double baud) {
  Audio out;
  double phase = 0, end = 0;  // end of the runs so far, in samples
  std::size_t n = 0;
  for (const auto& [mark, bits] : runs) {
    end += bits * rate / baud;
    for (; static_cast<double>(n) < end; ++n) {
      out.push_back(static_cast<float>(amplitude * std::sin(phase)));
      phase += 2 * kPi * (mark ? 1200.0 : 2200.0) / rate;
      if (phase > 2 * kPi) phase -= 2 * kPi;
    }
  }
  return out;
}

void add_noise(Audio& audio, double rms, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, rms);
  for (float& x : audio) x = static_cast<float>(x + gauss(rng));
}

Audio silence(double seconds, int rate) { return Audio(static_cast<std::size_t>(seconds * rate), 0.0f); }

bool write_wav(const std::string& path, const Audio& audio, int rate) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const auto bytes = static_cast<std::uint32_t>(audio.size() * 2);
  f.write("RIFF", 4);
  put32(f, 36 + bytes);
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 1);  // mono
  put32(f, static_cast<std::uint32_t>(rate));
  put32(f, static_cast<std::uint32_t>(rate) * 2);
  put16(f, 2);
  put16(f, 16);
  f.write("data", 4);
  put32(f, bytes);
  for (float x : audio) put16(f, static_cast<std::uint16_t>(pcm(x)));
  return static_cast<bool>(f);
}

bool write_raw(const std::string& path, const Audio& audio) {
  std::ofstream f(path, std::ios::binary);
  for (float x : audio) put16(f, static_cast<std::uint16_t>(pcm(x)));
  return static_cast<bool>(f);
}

Audio read_wav(const std::string& path, int* rate) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto u16 = [&](std::size_t i) { return static_cast<unsigned>(b[i] | (b[i + 1] << 8)); };
  const auto u32 = [&](std::size_t i) { return u16(i) | (u16(i + 2) << 16); };
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || u16(20) != 1 || u16(22) != 1 || u16(34) != 16)
    return {};
  *rate = static_cast<int>(u32(24));
  // Chunks after fmt: find "data".
  std::size_t pos = 20 + u32(16);
  while (pos + 8 <= b.size() &&
         std::string(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos) + 4) != "data")
    pos += 8 + u32(pos + 4);
  if (pos + 8 > b.size()) return {};
  const std::size_t n = std::min<std::size_t>(u32(pos + 4), b.size() - pos - 8) / 2;
  Audio out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(static_cast<std::int16_t>(u16(pos + 8 + 2 * i))) / 32768.0f;
  return out;
}

std::vector<bool> tone_levels(const Audio& audio, int rate, double start, std::size_t n, double per_bit) {
  std::vector<bool> levels;
  if (per_bit <= 0) per_bit = rate / 1200.0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<long>(std::lround(start + static_cast<double>(i) * per_bit));
    const auto b = static_cast<long>(std::lround(start + static_cast<double>(i + 1) * per_bit));
    double mc = 0, ms = 0, sc = 0, ss = 0;
    for (long k = std::max(a, 0L); k < b && k < static_cast<long>(audio.size()); ++k) {
      const double x = audio[static_cast<std::size_t>(k)];
      const auto t = static_cast<double>(k);
      mc += x * std::cos(2 * kPi * 1200.0 * t / rate);
      ms += x * std::sin(2 * kPi * 1200.0 * t / rate);
      sc += x * std::cos(2 * kPi * 2200.0 * t / rate);
      ss += x * std::sin(2 * kPi * 2200.0 * t / rate);
    }
    levels.push_back(mc * mc + ms * ms > sc * sc + ss * ss);
  }
  return levels;
}

hdlc_ref::Bits nrzi_decode(const std::vector<bool>& levels) {
  hdlc_ref::Bits bits;
  for (std::size_t i = 1; i < levels.size(); ++i) bits.push_back(levels[i] == levels[i - 1]);
  return bits;
}

double tone_hz(const Audio& audio, int rate, std::size_t from, std::size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t k = from + 1; k < to && k < audio.size(); ++k) {
    const double a = audio[k - 1], b = audio[k];
    if (a < 0 && b >= 0) {  // rising zero crossing, interpolated
      const double at = static_cast<double>(k - 1) + (-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

}  // namespace afsk_ref
