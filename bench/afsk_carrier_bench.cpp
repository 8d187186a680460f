// Carrier detect of the AFSK modem's demodulator at 44100, 48000, 22050 and
// 11025 Hz: the share of time carrier is believed on 60 s of white noise at
// each level from -40 to -6 dBFS, and how many flags of a burst pass
// before carrier rises (60 bursts of 40 flags and a frame, each after 0.5 s
// or a little more of the same noise), clean and with noise 10 and 20 dB
// under the signal. The audio comes from the tests' own Bell 202 coder with
// fixed seeds, so the figures are the same on any machine.
//
//   build/afsk_carrier_bench
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "radio/afsk/afsk_demod.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/hdlc_ref.h"

namespace {

constexpr int kRates[] = {44100, 48000, 22050, 11025};
constexpr double kNoiseDbfs[] = {-40, -30, -20, -12, -6};
constexpr double kSignal = 0.5;  // peak; -9 dBFS RMS
constexpr int kBursts = 60;      // enough that the worst case is not luck

double noise_carrier_share(int rate, double dbfs, unsigned seed) {
  afsk_ref::Audio noise = afsk_ref::silence(60.0, rate);
  afsk_ref::add_noise(noise, std::pow(10.0, dbfs / 20.0), seed);
  radio::AfskDemod demod(rate);
  std::size_t on = 0;
  for (float& x : noise) {
    x = std::clamp(x, -1.0f, 1.0f);
    demod.push(x);
    on += demod.carrier() ? 1 : 0;
  }
  return 100.0 * static_cast<double>(on) / static_cast<double>(noise.size());
}

// Flags sent before carrier rose, for each burst (41: never).
std::vector<double> flags_to_carrier(int rate, double snr_db, unsigned seed) {
  std::vector<double> got;
  hdlc_ref::Bytes body(30);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 37 + 5);
  const hdlc_ref::Bits bits = hdlc_ref::burst_bits({hdlc_ref::with_fcs(body)}, {40, 1, 2});
  const double noise_rms = snr_db > 100 ? 0.0 : kSignal / std::sqrt(2.0) * std::pow(10.0, -snr_db / 20.0);
  for (int b = 0; b < kBursts; ++b) {
    afsk_ref::Audio audio = afsk_ref::silence(0.5 + 0.01 * b, rate);
    const std::size_t start = audio.size();
    const afsk_ref::Audio burst = afsk_ref::render(bits, rate, kSignal);
    audio.insert(audio.end(), burst.begin(), burst.end());
    if (noise_rms > 0) afsk_ref::add_noise(audio, noise_rms, seed + static_cast<unsigned>(b));
    radio::AfskDemod demod(rate);
    double flags = 41;
    for (std::size_t n = 0; n < audio.size(); ++n) {
      demod.push(audio[n]);
      if (n >= start && demod.carrier()) {
        flags = static_cast<double>(n - start) / (rate / 1200.0) / 8.0;
        break;
      }
    }
    got.push_back(flags);
  }
  return got;
}

}  // namespace

int main() {
  std::printf("carrier on white noise, %% of 60 s\n%-8s", "rate");
  for (double d : kNoiseDbfs) std::printf(" %7.0f dBFS", d);
  std::printf("\n");
  for (int rate : kRates) {
    std::printf("%-8d", rate);
    for (double d : kNoiseDbfs) std::printf(" %11.3f%%", noise_carrier_share(rate, d, 11));
    std::printf("\n");
  }
  std::printf("\nflags of a burst before carrier rose (%d bursts; signal -9 dBFS)\n%-8s %20s %20s %20s\n", kBursts,
              "rate", "clean mean/max", "SNR 20 dB mean/max", "SNR 10 dB mean/max");
  for (int rate : kRates) {
    std::printf("%-8d", rate);
    for (double snr : {1000.0, 20.0, 10.0}) {
      const std::vector<double> f = flags_to_carrier(rate, snr, 5);
      double sum = 0, worst = 0;
      for (double v : f) {
        sum += v;
        worst = std::max(worst, v);
      }
      std::printf(" %13.1f / %4.1f", sum / static_cast<double>(f.size()), worst);
    }
    std::printf("\n");
  }
  return 0;
}
