// The demodulator's own slicer against the tests' own Bell 202 coder: its
// edges keep the timing of the tones heard (a tone run long by a tenth of a
// bit reads a tenth long), with no extra edges, at every rate, and stay
// clean through a tilted audio path; carrier rises within the first ten
// flags of a burst, in noise too, and holds to the burst's end; frames
// heard through a short echo come out as they do on a clean path.
#include "radio/afsk/afsk_demod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/afsk_channel.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/hdlc_ref.h"

namespace {

enum class Tilt { kNone, kDown, kUp };

// An FM radio's audio path: 6 dB per octave down (first-order low-pass at
// 300 Hz, de-emphasis) or up (first-order high-pass at 3000 Hz).
afsk_ref::Audio tilted(const afsk_ref::Audio& in, int rate, Tilt tilt) {
  if (tilt == Tilt::kNone) return in;
  afsk_ref::Audio out(in.size());
  const double dt = 1.0 / rate;
  double y = 0, prev = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (tilt == Tilt::kDown) {
      const double rc = 1.0 / (2 * std::numbers::pi * 300.0);
      y += dt / (rc + dt) * (in[i] - y);
      out[i] = static_cast<float>(4.0 * y);
    } else {
      const double rc = 1.0 / (2 * std::numbers::pi * 3000.0);
      y = rc / (rc + dt) * (y + in[i] - prev);
      prev = in[i];
      out[i] = static_cast<float>(y);
    }
  }
  return out;
}

TEST(AfskDemod, SlicerEdgesKeepTheTimingOfTheTones) {
  struct Case {
    int rate;
    Tilt tilt;
    double stretch;  // bits added to every mark run and taken from every space run
    double skew;     // the most the mean run may be off, in bits
  };
  // A path tilted by 6 dB per octave skews the slicer by about a tenth of
  // a bit (as it would a hardware modem's); the alignment mode shows it.
  const Case cases[] = {
      {48000, Tilt::kNone, 0.0, 0.02}, {48000, Tilt::kNone, 0.1, 0.02}, {44100, Tilt::kNone, 0.1, 0.02},
      {22050, Tilt::kNone, 0.1, 0.02}, {11025, Tilt::kNone, 0.1, 0.02}, {11025, Tilt::kNone, -0.05, 0.02},
      {44100, Tilt::kDown, 0.1, 0.15}, {44100, Tilt::kUp, 0.1, 0.15},   {22050, Tilt::kDown, -0.1, 0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, tilt " + std::to_string(static_cast<int>(c.tilt)) + ", stretch " +
                 std::to_string(c.stretch));
    // Runs of 1 to 6 bits after a long mark, so that both AGCs have settled
    // by the first run that counts.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> len(1, 6);
    std::vector<std::pair<bool, double>> runs = {{true, 60.0}, {false, 20.0}, {true, 20.0}};
    for (int i = 0; i < 600; ++i) {
      const bool mark = i % 2 == 1;
      runs.push_back({mark, len(rng) + (mark ? c.stretch : -c.stretch)});
    }
    runs.push_back({false, 30.0});
    const afsk_ref::Audio audio = tilted(afsk_ref::render_runs(runs, c.rate, 0.5), c.rate, c.tilt);

    radio::AfskDemod demod(c.rate);
    const double per_bit = c.rate / 1200.0;
    std::vector<double> edges;  // in bits, after the 60-bit lead-in settled
    for (std::size_t n = 0; n < audio.size(); ++n) {
      demod.push(audio[n]);
      if (demod.raw_changed() && static_cast<double>(n) > 40 * per_bit)
        edges.push_back(static_cast<double>(n) / per_bit);
    }
    // Every tone change after the lead-in and nothing else.
    ASSERT_EQ(edges.size(), runs.size() - 1);
    // Each run as long as it was sent, within the skew and 0.17 of a
    // bit, and on average within the skew, mark and space alike. The first run of each
    // tone is left out: its AGC has only just seen it.
    double mark_err = 0, space_err = 0;
    int marks = 0, spaces = 0;
    for (std::size_t i = 3; i < edges.size(); ++i) {
      const auto& [mark, bits] = runs[i];
      const double err = edges[i] - edges[i - 1] - bits;
      EXPECT_LT(std::fabs(err), c.skew + 0.17) << "run " << i;
      (mark ? mark_err : space_err) += err;
      ++(mark ? marks : spaces);
    }
    EXPECT_LT(std::fabs(mark_err / marks), c.skew);
    EXPECT_LT(std::fabs(space_err / spaces), c.skew);
  }
}

TEST(AfskDemod, CarrierRisesWithinTenFlagsAndHolds) {
  hdlc_ref::Bytes body(60);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 53 + 1);
  const hdlc_ref::Bits bits = hdlc_ref::burst_bits({hdlc_ref::with_fcs(body)}, {30, 1, 2});
  for (int rate : {48000, 44100, 22050, 11025}) {
    for (double snr_db : {99.0, 10.0}) {
      for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, SNR " + std::to_string(snr_db) + " dB, seed " + std::to_string(seed));
        afsk_ref::Audio audio = afsk_ref::silence(0.3 + 0.013 * seed, rate);
        const std::size_t start = audio.size();
        const afsk_ref::Audio burst = afsk_ref::render(bits, rate, 0.5);
        audio.insert(audio.end(), burst.begin(), burst.end());
        const std::size_t end = audio.size();
        const afsk_ref::Audio after = afsk_ref::silence(0.1, rate);
        audio.insert(audio.end(), after.begin(), after.end());
        // Noise snr_db under the tone's RMS, before, through and after.
        if (snr_db < 90) afsk_ref::add_noise(audio, 0.5 / std::sqrt(2.0) * std::pow(10.0, -snr_db / 20.0), seed);
        radio::AfskDemod demod(rate);
        const double per_flag = 8 * rate / 1200.0;
        std::size_t rose = 0;
        bool dropped = false;
        for (std::size_t n = 0; n < end; ++n) {
          demod.push(audio[n]);
          if (n >= start && rose == 0 && demod.carrier()) rose = n;
          if (rose != 0 && !demod.carrier()) dropped = true;
        }
        ASSERT_NE(rose, 0u);
        EXPECT_LT(static_cast<double>(rose - start) / per_flag, 10.0);
        EXPECT_FALSE(dropped);
      }
    }
  }
}

// A path with a second copy of the audio at half its level 0.5 ms late
// (some 0.6 bit: the tones' envelope swings at each change). Frames in
// noise, their bits re-timed while carrier lasts, through the tests' own
// deframer: nearly as many must come through as on a flat path with the
// same noise (where nearly all do), and nothing else.
TEST(AfskDemod, FramesComeThroughAShortEcho) {
  constexpr int kFrames = 30;
  std::vector<hdlc_ref::Bytes> sent;
  for (int i = 0; i < kFrames; ++i) {
    hdlc_ref::Bytes body(48);
    for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(i * 31 + k * 57 + 5);
    sent.push_back(hdlc_ref::with_fcs(body));
  }
  for (int rate : {44100, 22050, 11025}) {
    int flat = 0;
    for (bool echoed : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz" + (echoed ? ", echo" : ""));
      afsk_ref::Audio audio = afsk_ref::silence(0.2, rate);
      for (const hdlc_ref::Bytes& f : sent) {
        const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits({f}, {20, 1, 2}), rate, 0.5);
        audio.insert(audio.end(), burst.begin(), burst.end());
        const afsk_ref::Audio gap = afsk_ref::silence(0.15, rate);
        audio.insert(audio.end(), gap.begin(), gap.end());
      }
      if (echoed) afsk_channel::echo(audio, rate, 0.0005, 0.5);
      // The same noise in the tones' band at every rate: some 9 dB under
      // the tone in 2 kHz.
      afsk_ref::add_noise(audio, 0.3 * std::sqrt(rate / 22050.0), 3);
      radio::AfskDemod demod(rate);
      std::vector<bool> levels;
      int found = 0, other = 0;
      const auto flush = [&] {
        for (const hdlc_ref::Bytes& f : hdlc_ref::deframe(afsk_ref::nrzi_decode(levels)).good_frames())
          ++(std::find(sent.begin(), sent.end(), f) != sent.end() ? found : other);
        levels.clear();
      };
      for (const float x : audio) {
        demod.push(x);
        if (demod.carrier()) {
          if (demod.clock().bit_middle()) levels.push_back(demod.clock().bit());
        } else if (!levels.empty()) {
          flush();
        }
      }
      flush();
      if (echoed) {
        EXPECT_GE(found, flat - 3);
      } else {
        EXPECT_GE(found, kFrames - 4);
        flat = found;
      }
      EXPECT_EQ(other, 0);
    }
  }
}

}  // namespace
