// Bell 202 demodulation. The band-pass is complex: it passes only the
// positive frequencies of 700-2700 Hz, so each tone's correlator, mixing
// that down with a local oscillator, sees its tone at 0 Hz and no image at
// twice the tone. With a real input the image (2400 Hz for mark, 4400 Hz
// for space) rippled the envelopes, mark's more than space's: the AGC's
// peak rode the ripple and skewed the slicer (mark runs read short) and
// the slicer chattered where the envelopes cross. Each correlator sums
// over a flat window of 1.25 bits (a sliding sum): about 1 ms, it nearly
// nulls the other tone, 1000 Hz away, which a tapered window would not.
// Its magnitude is the tone's envelope. Each envelope has its own AGC
// (peak and valley, fast up, slow down) so that the two are compared on the
// same scale however the radio's audio path tilts them.
#include "radio/afsk/afsk_demod.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace radio {
namespace {

constexpr double kBaud = 1200.0;
constexpr double kMarkHz = 1200.0;
constexpr double kSpaceHz = 2200.0;

int taps_for(double bits, int rate) {
  const int n = static_cast<int>(std::lround(bits * rate / kBaud));
  return std::max(n, 3);
}

double hann(int k, int n) { return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (k + 0.5) / n); }

float per_sample(double seconds, int rate) { return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))); }

}  // namespace

AfskDemod::AfskDemod(int rate, const AfskRxParams& params) : rate_(rate), p_(params), clock_(rate, params.clock) {
  const double pi = std::numbers::pi;
  const int nb = taps_for(p_.band_bits, rate);
  bp_re_.resize(static_cast<std::size_t>(nb));
  bp_im_.resize(static_cast<std::size_t>(nb));
  const double f1 = p_.band_low_hz / rate, f2 = std::min(p_.band_high_hz / rate, 0.49);
  const double half = (f2 - f1) / 2, centre = (f1 + f2) / 2;
  for (int k = 0; k < nb; ++k) {
    const double t = k - (nb - 1) / 2.0;
    const double lp = 2 * half * (t == 0.0 ? 1.0 : std::sin(2 * pi * half * t) / (2 * pi * half * t)) * hann(k, nb);
    // Tap k meets the sample nb-1-k old, hence the minus: positive frequencies pass.
    bp_re_[static_cast<std::size_t>(k)] = static_cast<float>(2 * lp * std::cos(2 * pi * centre * t));
    bp_im_[static_cast<std::size_t>(k)] = static_cast<float>(-2 * lp * std::sin(2 * pi * centre * t));
  }
  in_ring_.assign(2 * bp_re_.size(), 0.0f);

  const auto nc = static_cast<std::size_t>(taps_for(p_.corr_bits, rate));
  const auto tune = [&](double hz, Tone& tone) {
    tone.rot_re = std::cos(2 * pi * hz / rate);
    tone.rot_im = -std::sin(2 * pi * hz / rate);
    tone.ring_re.assign(nc, 0.0f);
    tone.ring_im.assign(nc, 0.0f);
  };
  tune(kMarkHz, mark_);
  tune(kSpaceHz, space_);

  attack_ = per_sample(p_.agc_attack_s, rate);
  decay_ = per_sample(p_.agc_decay_s, rate);
  // The input's level rises within a few ms of a burst and keeps through
  // the gaps of a frame.
  level_attack_ = per_sample(0.005, rate);
  level_decay_ = per_sample(0.25, rate);
  eq_spacing_ = static_cast<std::size_t>(std::max(1L, std::lround(p_.eq_spacing_s * rate)));
  eq_w_.assign(static_cast<std::size_t>(std::max(p_.eq_taps, 1)), Analytic{0, 0});
  eq_w_[0] = {1, 0};
  eq_ring_.assign(eq_w_.size() * eq_spacing_, Analytic{0, 0});
  eq_step_ = static_cast<float>(p_.eq_step * kBaud / rate);
  eq_power_rate_ = per_sample(0.05, rate);
  eq_attack_ = per_sample(p_.eq_attack_s, rate);
  freq_ring_.assign(static_cast<std::size_t>(std::max(1L, std::lround(p_.freq_bits * rate / kBaud))), 0.0f);
  freq_middle_ = static_cast<double>(freq_ring_.size()) * 2 * pi * 0.5 * (kMarkHz + kSpaceHz) / rate;
}

float AfskDemod::Tone::magnitude(float y_re, float y_im, std::size_t pos) {
  const auto re = static_cast<float>(y_re * osc_re - y_im * osc_im);
  const auto im = static_cast<float>(y_re * osc_im + y_im * osc_re);
  sum_re += static_cast<double>(re) - ring_re[pos];
  sum_im += static_cast<double>(im) - ring_im[pos];
  ring_re[pos] = re;
  ring_im[pos] = im;
  const double r = osc_re * rot_re - osc_im * rot_im;
  osc_im = osc_re * rot_im + osc_im * rot_re;
  osc_re = r;
  return static_cast<float>(std::sqrt(sum_re * sum_re + sum_im * sum_im) / static_cast<double>(ring_re.size()));
}

double AfskDemod::level_rms() const {
  return level_n_ == 0 ? 0.0 : std::sqrt(level_sq_ / static_cast<double>(level_n_));
}

void AfskDemod::start_level() {
  level_sq_ = 0;
  level_n_ = 0;
  level_peak_ = 0;
}

// The stages of push(), each called once a sample: inlined, they cost no
// more than when they were one function.
[[gnu::always_inline]] inline AfskDemod::Analytic AfskDemod::band_pass(float x) {
  const std::size_t nb = bp_re_.size();
  in_ring_[in_pos_] = in_ring_[in_pos_ + nb] = x;
  in_pos_ = in_pos_ + 1 == nb ? 0 : in_pos_ + 1;
  const float* in = &in_ring_[in_pos_];  // oldest first
  // Four running sums each, so that the adds need not wait on one another.
  std::array<float, 4> acc_re{}, acc_im{};
  std::size_t k = 0;
  for (; k + 4 <= nb; k += 4) {
    for (std::size_t j = 0; j < 4; ++j) {
      acc_re[j] += bp_re_[k + j] * in[k + j];
      acc_im[j] += bp_im_[k + j] * in[k + j];
    }
  }
  for (; k < nb; ++k) {
    acc_re[0] += bp_re_[k] * in[k];
    acc_im[0] += bp_im_[k] * in[k];
  }
  return {(acc_re[0] + acc_re[1]) + (acc_re[2] + acc_re[3]), (acc_im[0] + acc_im[1]) + (acc_im[2] + acc_im[3])};
}

[[gnu::always_inline]] inline AfskDemod::Analytic AfskDemod::equalise(Analytic y) {
  if (eq_step_ <= 0.0f) return y;
  const std::size_t n = eq_ring_.size();
  eq_pos_ = eq_pos_ == 0 ? n - 1 : eq_pos_ - 1;
  eq_ring_[eq_pos_] = y;
  const float power = y.re * y.re + y.im * y.im;
  eq_power_ += (power > eq_power_ ? eq_attack_ : eq_power_rate_) * (power - eq_power_);
  if (eq_power_ <= 1e-20f) return y;
  float z_re = 0, z_im = 0;
  std::size_t at = eq_pos_;
  for (const Analytic& w : eq_w_) {
    const Analytic& u = eq_ring_[at];
    z_re += w.re * u.re - w.im * u.im;
    z_im += w.re * u.im + w.im * u.re;
    at += eq_spacing_;
    if (at >= n) at -= n;
  }
  if (clock_.carrier()) {
    // The gradient of (|z|^2 - P)^2, on the scale of the input's power P.
    const float inv = 1.0f / eq_power_;
    const float g = eq_step_ * inv * ((z_re * z_re + z_im * z_im) * inv - 1.0f);
    const float e_re = g * z_re, e_im = g * z_im;
    at = eq_pos_;
    for (Analytic& w : eq_w_) {
      const Analytic& u = eq_ring_[at];
      w.re -= e_re * u.re + e_im * u.im;
      w.im -= e_im * u.re - e_re * u.im;
      at += eq_spacing_;
      if (at >= n) at -= n;
    }
  }
  return {z_re, z_im};
}

[[gnu::always_inline]] inline float AfskDemod::tone_levels(Analytic y) {
  const float m = mark_.magnitude(y.re, y.im, corr_pos_);
  const float s = space_.magnitude(y.re, y.im, corr_pos_);
  corr_pos_ = corr_pos_ + 1 == mark_.ring_re.size() ? 0 : corr_pos_ + 1;
  if (++renorm_ == 4096) {
    // The oscillators' rounding would slowly change their amplitude; the
    // sums, exact in what they add and take away, need nothing.
    renorm_ = 0;
    for (Tone* t : {&mark_, &space_}) {
      const double len = std::sqrt(t->osc_re * t->osc_re + t->osc_im * t->osc_im);
      t->osc_re /= len;
      t->osc_im /= len;
    }
  }

  const auto agc = [this](float v, float& peak, float& valley) {
    peak += (v > peak ? attack_ : decay_) * (v - peak);
    valley += (v < valley ? attack_ : decay_) * (v - valley);
    const float span = peak - valley;
    return span > 1e-9f ? (v - 0.5f * (peak + valley)) / span : 0.0f;
  };
  return agc(m, m_peak_, m_valley_) - agc(s, s_peak_, s_valley_);
}

void AfskDemod::push(float x) {
  raw_changed_ = retimed_changed_ = false;
  if (!std::isfinite(x)) x = 0.0f;
  const Analytic y = band_pass(x);
  const float d = tone_levels(equalise(y));
  const double sq = static_cast<double>(x) * x;
  level_ms_ += (sq > level_ms_ ? level_attack_ : level_decay_) * (sq - level_ms_);
  now_ms_ += level_attack_ * (sq - now_ms_);

  const bool level = d > 0.0f;
  if (level != raw_) {
    raw_ = level;
    raw_changed_ = true;
  }
  if (p_.tone_timing) {
    // The tone's own frequency: the band-passed signal's phase step from
    // the last sample, averaged over a stretch and sliced between the tones.
    // Its edges keep the timing of the tones heard even for one-bit runs,
    // where the correlators' windows, longer than the run, leave a trace
    // of the tone before.
    const float re = y.re * prev_y_.re + y.im * prev_y_.im, im = y.im * prev_y_.re - y.re * prev_y_.im;
    prev_y_ = y;
    const float step = std::atan2(im, re);
    freq_sum_ += step - freq_ring_[freq_pos_];
    freq_ring_[freq_pos_] = step;
    freq_pos_ = freq_pos_ + 1 == freq_ring_.size() ? 0 : freq_pos_ + 1;
    const bool f = freq_sum_ < freq_middle_;
    freq_changed_ = f != freq_;
    freq_ = f;
  }
  // Heard: above the least level, and not 20 dB under what was heard
  // lately (a burst that ends in silence ends carrier within some 10 ms).
  clock_.push(d, level_ms_ >= p_.min_level * p_.min_level && now_ms_ >= 0.01 * level_ms_);
  if (clock_.bit_middle() && clock_.bit() != retimed_) {
    retimed_ = clock_.bit();
    retimed_changed_ = true;
  }
  if (clock_.carrier_changed() && clock_.carrier()) start_level();
  if (clock_.carrier()) {
    level_sq_ += sq;
    ++level_n_;
    level_peak_ = std::max(level_peak_, static_cast<double>(std::fabs(x)));
  }
}

}  // namespace radio
