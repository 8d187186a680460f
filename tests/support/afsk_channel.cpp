// The channels are the faults radios and sound cards add, each as simple
// as its physics: first-order RC curves for emphasis, a rescaled time axis
// for a sample clock off its rate, a sum for hum, echo and collisions, a
// compander for the phone line. Noise is white Gaussian, over the whole
// band, continuous through gaps and bursts, its level stepped per frame.
#include "tests/support/afsk_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <random>

#include "tests/support/ax25_ref.h"

namespace afsk_channel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kFrames = 100;
constexpr double kAmplitude = 0.5;
// Noise RMS at the last frame at 44100 Hz, against a tone of peak
// kAmplitude (RMS 0.35): the first frames are clean, the last well below
// what any decoder hears.
constexpr double kNoiseTop = 0.8;

// A biquad in direct form, for the phone line's band edges.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};
// Second-order Butterworth sections (Q = 1/sqrt 2), bilinear transform.
Biquad butterworth(double hz, int rate, bool high) {
  const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1 + alpha;
  if (high) return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
  return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

std::string call(std::mt19937& rng) {
  static const char* const prefixes[] = {"K", "W", "N", "DL", "G", "VK", "JA", "F", "OH", "PA"};
  std::uniform_int_distribution<int> pick(0, 9), digit(0, 9), letter(0, 25), len(1, 3), ssid(0, 15);
  std::string c = prefixes[pick(rng)];
  c += static_cast<char>('0' + digit(rng));
  for (int i = len(rng); i > 0; --i) c += static_cast<char>('A' + letter(rng));
  const int s = ssid(rng);
  if (s > 0 && s < 10) c += "-" + std::to_string(s);
  return c;
}

// Info of 30 to 70 printable characters, opening with its number so that
// a decoder's output can be matched back to the frame sent.
std::string info_text(unsigned seed, int n, std::mt19937& rng) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;!?/()=+-*";
  std::uniform_int_distribution<int> len(30, 70), ch(0, static_cast<int>(sizeof kChars) - 2);
  char head[32];
  std::snprintf(head, sizeof head, "<%u-%03d> ", seed, n);
  std::string s = head;
  for (int i = len(rng) - static_cast<int>(s.size()); i > 0; --i) s += kChars[ch(rng)];
  return s;
}

hdlc_ref::Bits frame_bits(const std::string& info, std::mt19937& rng) {
  const ax25_ref::Frame f = ax25_ref::command(call(rng), "APVK" + std::to_string(rng() % 10), 0x03, info);
  std::uniform_int_distribution<int> lead(8, 30), tail(2, 4);
  return hdlc_ref::burst_bits({ax25_ref::encode(f, true)}, {lead(rng), 1, tail(rng)});
}

void add_at(afsk_ref::Audio& to, std::size_t at, const afsk_ref::Audio& what) {
  if (to.size() < at + what.size()) to.resize(at + what.size(), 0.0f);
  for (std::size_t i = 0; i < what.size(); ++i) to[at + i] += what[i];
}

struct Plan {
  int rate = 44100;
  Tones tones;
  bool collide = false;
  double level = 1.0;  // the whole recording scaled by this last
  std::function<void(afsk_ref::Audio&, int)> before_noise, after_noise;
};

// One tone of each kind, of the given frequencies; for a sample clock
// `off` fast, everything heard is that much lower.
Tones clocked(double off) { return {1200.0 / (1 + off), 2200.0 / (1 + off), 1200.0 / (1 + off), 0.0}; }

std::map<std::string, Plan> plans() {
  std::map<std::string, Plan> p;
  p["flat"] = {};
  p["deemph"].after_noise = deemphasise;
  p["preemph"].after_noise = preemphasise;
  for (double off : {0.005, -0.005, 0.01, -0.01}) {
    char name[24];
    std::snprintf(name, sizeof name, "clock%+.1f%%", off * 100);
    p[name].tones = clocked(off);
  }
  for (double off : {0.02, -0.02}) {
    char name[24];
    std::snprintf(name, sizeof name, "tones%+.0f%%", off * 100);
    p[name].tones = {1200.0 * (1 + off), 2200.0 * (1 + off), 1200.0, 0.0};
  }
  for (double off : {0.02, -0.02, 0.03, -0.03}) {
    char name[24];
    std::snprintf(name, sizeof name, "baud%+.0f%%", off * 100);
    p[name].tones = {1200.0, 2200.0, 1200.0 * (1 + off), 0.0};
  }
  p["hum50"].after_noise = [](afsk_ref::Audio& a, int rate) { hum(a, rate, 50.0, 0.2); };
  p["hum60"].after_noise = [](afsk_ref::Audio& a, int rate) { hum(a, rate, 60.0, 0.2); };
  p["clip"].after_noise = [](afsk_ref::Audio& a, int) {
    for (float& x : a) x *= 4.0f;
    clip(a, 0.9);
  };
  p["dc"].after_noise = [](afsk_ref::Audio& a, int) {
    for (float& x : a) x += 0.3f;
  };
  p["low"].level = 0.003;  // about -56 dBFS peak: 16-bit steps count
  p["phone8k"].rate = 8000;
  p["phone8k"].after_noise = phone_line;
  for (double ms : {0.5, 2.0, 6.0, 60.0}) {
    char name[24];
    std::snprintf(name, sizeof name, "echo%gms", ms);
    p[name].before_noise = [ms](afsk_ref::Audio& a, int rate) { echo(a, rate, ms / 1000.0, 0.5); };
  }
  p["collide"].collide = true;
  return p;
}

}  // namespace

const std::vector<std::string>& variants() {
  static const std::vector<std::string> v = {
      "flat",     "deemph",  "preemph", "clock+0.5%", "clock-0.5%", "clock+1.0%", "clock-1.0%", "tones+2%",
      "tones-2%", "baud+2%", "baud-2%", "baud+3%",    "baud-3%",    "hum50",      "hum60",      "clip",
      "dc",       "low",     "phone8k", "echo0.5ms",  "echo2ms",    "echo6ms",    "echo60ms",   "collide"};
  return v;
}

afsk_ref::Audio render(const hdlc_ref::Bits& bits, int rate, double amplitude, const Tones& tones, double phase) {
  // Runs of one tone, each its length in bits plus or minus the stretch.
  std::vector<std::pair<bool, double>> runs;
  bool mark = true;
  for (const bool b : bits) {
    if (!b) mark = !mark;
    if (runs.empty() || runs.back().first != mark)
      runs.push_back({mark, 1.0});
    else
      runs.back().second += 1.0;
  }
  afsk_ref::Audio out;
  double end = 0;
  std::size_t n = 0;
  for (const auto& [m, len] : runs) {
    end += (len + (m ? tones.stretch : -tones.stretch)) * rate / tones.baud;
    for (; static_cast<double>(n) < end; ++n) {
      out.push_back(static_cast<float>(amplitude * std::sin(phase)));
      phase += 2 * kPi * (m ? tones.mark_hz : tones.space_hz) / rate;
      if (phase > 2 * kPi) phase -= 2 * kPi;
    }
  }
  return out;
}

void deemphasise(afsk_ref::Audio& a, int rate) {
  const double rc = 1.0 / (2 * kPi * 300.0), dt = 1.0 / rate, k = dt / (rc + dt);
  const auto gain_at = [](double f) { return 1.0 / std::sqrt(1 + (f / 300.0) * (f / 300.0)); };
  const double g = 2.0 / (gain_at(1200) + gain_at(2200));
  double y = 0;
  for (float& x : a) {
    y += k * (x - y);
    x = static_cast<float>(g * y);
  }
}

void preemphasise(afsk_ref::Audio& a, int rate) {
  const double rc = 1.0 / (2 * kPi * 3000.0), dt = 1.0 / rate, k = rc / (rc + dt);
  const auto gain_at = [](double f) { return (f / 3000.0) / std::sqrt(1 + (f / 3000.0) * (f / 3000.0)); };
  const double g = 2.0 / (gain_at(1200) + gain_at(2200));
  double y = 0, prev = 0;
  for (float& x : a) {
    y = k * (y + x - prev);
    prev = x;
    x = static_cast<float>(g * y);
  }
}

void echo(afsk_ref::Audio& a, int rate, double delay_s, double gain) {
  const auto d = static_cast<std::size_t>(std::lround(delay_s * rate));
  for (std::size_t i = a.size(); i-- > d;) a[i] = static_cast<float>(a[i] + gain * a[i - d]);
}

void hum(afsk_ref::Audio& a, int rate, double hz, double amplitude) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    a[i] = static_cast<float>(a[i] + amplitude * (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(2 * kPi * 3 * hz * t) +
                                                  0.15 * std::sin(2 * kPi * 5 * hz * t)));
  }
}

void phone_line(afsk_ref::Audio& a, int rate) {
  Biquad hp = butterworth(300.0, rate, true), lp = butterworth(3400.0, rate, false);
  constexpr double mu = 255.0;
  for (float& x : a) {
    const double v = std::clamp(lp.run(hp.run(x)), -1.0, 1.0);
    // mu-law to 8 bits and back
    const double y = std::copysign(std::log1p(mu * std::fabs(v)) / std::log1p(mu), v);
    const double q = std::round(y * 127.0) / 127.0;
    x = static_cast<float>(std::copysign((std::pow(1 + mu, std::fabs(q)) - 1) / mu, q));
  }
}

void clip(afsk_ref::Audio& a, double limit) {
  for (float& x : a) x = static_cast<float>(std::clamp(static_cast<double>(x), -limit, limit));
}

Set make_set(const std::string& variant, unsigned seed) {
  const std::map<std::string, Plan> all = plans();
  const auto it = all.find(variant);
  if (it == all.end()) return {};
  const Plan& plan = it->second;
  Set set;
  set.rate = plan.rate;
  std::mt19937 rng(seed * 7919u + 17u);
  std::uniform_real_distribution<double> gap(0.15, 0.4), phase(0, 2 * kPi);
  afsk_ref::Audio signal;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // each frame's stretch, gap included
  std::size_t at = 0;
  for (int i = 0; i < kFrames; ++i) {
    const std::size_t from = at;
    at += static_cast<std::size_t>(gap(rng) * set.rate);
    set.infos.push_back(info_text(seed, i, rng));
    const afsk_ref::Audio a = render(frame_bits(set.infos.back(), rng), set.rate, kAmplitude, plan.tones, phase(rng));
    if (!plan.collide) {
      add_at(signal, at, a);
      at += a.size();
    } else {
      // Two stations that cannot hear each other: the second starts half
      // way through the first, 6 dB weaker or stronger by turns.
      ++i;
      set.infos.push_back(info_text(seed, i, rng));
      const afsk_ref::Audio b = render(frame_bits(set.infos.back(), rng), set.rate, kAmplitude, plan.tones, phase(rng));
      const bool second_weak = (i / 2) % 2 == 0;
      afsk_ref::Audio first = a, second = b;
      for (float& x : (second_weak ? second : first)) x *= 0.5f;
      add_at(signal, at, first);
      add_at(signal, at + first.size() / 2, second);
      at = std::max(at + first.size(), at + first.size() / 2 + second.size());
    }
    spans.push_back({from, at});
  }
  at += static_cast<std::size_t>(0.3 * set.rate);
  signal.resize(at, 0.0f);
  if (plan.before_noise) plan.before_noise(signal, set.rate);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::mt19937 noise_rng(seed * 104729u + 3u);
  for (std::size_t f = 0; f < spans.size(); ++f) {
    // The same noise in the tones' band whatever the rate.
    const double rms =
        kNoiseTop * std::sqrt(set.rate / 44100.0) * static_cast<double>(f) / static_cast<double>(spans.size() - 1);
    const std::size_t end = f + 1 == spans.size() ? signal.size() : spans[f].second;
    for (std::size_t n = spans[f].first; n < end; ++n)
      signal[n] = static_cast<float>(signal[n] + rms * gauss(noise_rng));
  }
  if (plan.after_noise) plan.after_noise(signal, set.rate);
  if (plan.level != 1.0)
    for (float& x : signal) x = static_cast<float>(x * plan.level);
  set.audio = std::move(signal);
  return set;
}

}  // namespace afsk_channel
