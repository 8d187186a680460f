// The receive side of the Bell 202 modem, sample by sample: a band-pass
// filter (complex, positive frequencies only), a correlator for each tone,
// an AGC for each tone (so that a tilted channel still slices in the
// middle), a slicer, and behind it the bit clock with its carrier detect
// (afsk_bit_clock.h), which re-times the slicer's level to the bits. It
// knows nothing of frames.
//
//   radio::AfskDemod demod(48000);
//   for (float x : samples) {
//     demod.push(x);
//     if (demod.retimed_changed()) ...demod.retimed()...
//   }
#pragma once
#include <cstdint>
#include <vector>

#include "radio/afsk/afsk_bit_clock.h"

namespace radio {

struct AfskRxParams {
  double band_low_hz = 700.0;  // band-pass edges
  double band_high_hz = 2700.0;
  double band_bits = 3.0;   // band-pass length in bit times
  double corr_bits = 1.25;  // correlator window length in bit times
  // AGC peak and valley memory: long, so that noise through a frame
  // hardly moves the slicer's middle; a louder station is met at once.
  double agc_decay_s = 4.0;
  double agc_attack_s = 0.0002;
  AfskClockParams clock;
  // Below this input level (RMS, full scale 1; about -75 dBFS) there is
  // no carrier, however clean the tones.
  double min_level = 0.000178;
  // For aligning: a second slicer on the tone's frequency (freq()), its
  // average over freq_bits.
  bool tone_timing = false;
  double freq_bits = 0.3;
  // A blind equaliser on the band-passed signal, for a short echo (a
  // second path): eq_taps taps eq_spacing_s apart (the band is 2 kHz wide,
  // so 0.25 ms loses nothing), the first on the signal itself, adapted
  // while carrier is heard so that the tones' envelope is as constant as
  // it was sent (constant modulus). The scale it aims at is the input's
  // power, quick to rise (eq_attack_s) so that a weaker station after a
  // loud one is not turned down further. eq_step per bit time; 0: off.
  int eq_taps = 10;
  double eq_spacing_s = 0.00025;
  double eq_step = 0.001;
  double eq_attack_s = 0.005;
};

class AfskDemod {
 public:
  explicit AfskDemod(int rate, const AfskRxParams& params = {});

  void push(float x);

  bool raw() const { return raw_; }  // the slicer's level: mark heard
  bool raw_changed() const { return raw_changed_; }
  // With tone_timing: the level of the tone's frequency (mark heard).
  bool freq() const { return freq_; }
  bool freq_changed() const { return freq_changed_; }
  bool retimed() const { return retimed_; }  // the level re-timed to the bit clock
  bool retimed_changed() const { return retimed_changed_; }
  bool carrier() const { return clock_.carrier(); }
  bool carrier_changed() const { return clock_.carrier_changed(); }
  const AfskBitClock& clock() const { return clock_; }
  int rate() const { return rate_; }
  // Input level since carrier last rose (while it lasts) or of the last
  // carrier: root mean square and peak, full scale 1.
  double level_rms() const;
  double level_peak() const { return level_peak_; }

 private:
  // The stages of push().
  struct Analytic {  // the band-passed input, positive frequencies only
    float re, im;
  };
  Analytic band_pass(float x);
  Analytic equalise(Analytic y);
  float tone_levels(Analytic y);  // mark's level less space's, each on its AGC's scale
  void start_level();

  int rate_;
  AfskRxParams p_;
  // The band-pass reads a doubled ring of inputs, so that it sees one
  // contiguous stretch; its taps are the real and imaginary parts.
  std::vector<float> bp_re_, bp_im_;
  std::vector<float> in_ring_;
  std::size_t in_pos_ = 0;
  // Each tone's correlator: the band-passed input turned down to 0 Hz by
  // a local oscillator and summed over a flat window (a sliding sum).
  struct Tone {
    double osc_re = 1, osc_im = 0;  // e^(-j w n)
    double rot_re = 1, rot_im = 0;  // e^(-j w)
    double sum_re = 0, sum_im = 0;
    std::vector<float> ring_re, ring_im;
    float magnitude(float y_re, float y_im, std::size_t pos);
  };
  Tone mark_, space_;
  std::size_t corr_pos_ = 0;
  std::uint32_t renorm_ = 0;
  float attack_, decay_;
  float m_peak_ = 0, m_valley_ = 0, s_peak_ = 0, s_valley_ = 0;
  bool raw_ = false, raw_changed_ = false;
  bool retimed_ = false, retimed_changed_ = false;
  std::vector<Analytic> eq_ring_;  // the band-passed signal, eq_taps * spacing of it
  std::vector<Analytic> eq_w_;
  std::size_t eq_pos_ = 0, eq_spacing_ = 1;
  float eq_step_ = 0, eq_power_ = 0, eq_power_rate_ = 0, eq_attack_ = 0;
  AfskBitClock clock_;
  float level_attack_, level_decay_;
  Analytic prev_y_{0, 0};
  std::vector<float> freq_ring_;
  std::size_t freq_pos_ = 0;
  double freq_sum_ = 0, freq_middle_ = 0;
  bool freq_ = false, freq_changed_ = false;
  double level_ms_ = 0;  // mean square of the input, fast up, slow down
  double now_ms_ = 0;    // the same, fast both ways
  double level_sq_ = 0;
  std::uint64_t level_n_ = 0;
  double level_peak_ = 0;
};

}  // namespace radio
