// The bit clock and carrier detect: on a tone difference made here, with
// edges at chosen moments, the clock is pulled harder while it searches
// than with carrier, and carrier holds through as many bad edges as
// designed and not one more; on the tests' own Bell 202 audio, carrier
// rises within ten flags of every noisy burst, falls within a few flags
// of noise after a burst, never rises for a burst below the least level,
// and every frame of a clean burst comes out of the program's receiver
// from 3 % slow to 3 % fast.
#include "radio/afsk/afsk_bit_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modem/modem_lines.h"
#include "modem/raw_frame.h"
#include "modem/rx.h"
#include "pc/machine.h"
#include "radio/afsk/afsk_demod.h"
#include "radio/afsk/afsk_modem.h"
#include "tests/support/afsk_channel.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "tests/support/sweep.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPerBit = kRate / 1200.0;

// A tone difference of +-1 whose sign changes at each of `edges` (in
// samples, not on a sample), linear between the two samples around it so
// that the crossing lies exactly there. Starts on mark.
std::vector<float> difference(const std::vector<double>& edges, std::size_t n) {
  std::vector<float> d(n);
  float level = 1.0f;
  std::size_t e = 0;
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = level;
    if (e < edges.size() && edges[e] < static_cast<double>(i + 1)) {
      const double a = edges[e] - static_cast<double>(i);  // 0..1 of the way to the next sample
      d[i] = static_cast<float>(level * std::max(a, 1e-3));
      level = -level;
      ++e;
      if (i + 1 < n) {
        d[i + 1] = static_cast<float>(level * (1.0 - a));
        ++i;
      }
    }
  }
  return d;
}

// The edges of `flags` flags from `start` (samples) at `baud`.
std::vector<double> flag_edges(int flags, double start, double baud = 1200.0) {
  hdlc_ref::Bits bits;
  hdlc_ref::put_flags(bits, flags);
  std::vector<double> edges;
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (!bits[i]) edges.push_back(start + static_cast<double>(i) * kRate / baud);
  return edges;
}

// How far one edge 0.3 bit late moves the clock, against the same clock
// given it on time: with carrier and while searching (the input too quiet
// for carrier, so that the same edges keep it searching).
double pull_of_late_edge(bool loud) {
  std::vector<double> edges = flag_edges(40, 100.3);
  const double last = edges.back() + 7 * kPerBit;
  std::vector<double> late = edges;
  edges.push_back(last);
  late.push_back(last + 0.3 * kPerBit);
  const auto n = static_cast<std::size_t>(last + 2 * kPerBit);
  const std::vector<float> on_time = difference(edges, n), off = difference(late, n);
  radio::AfskBitClock a(kRate), b(kRate);
  for (std::size_t i = 0; i < n; ++i) {
    a.push(on_time[i], loud);
    b.push(off[i], loud);
  }
  EXPECT_EQ(a.carrier(), loud);
  EXPECT_EQ(b.carrier(), loud);
  double moved = b.phase() - a.phase();
  if (moved > 0.5) moved -= 1.0;
  if (moved < -0.5) moved += 1.0;
  return -moved / 0.3;  // the share of the error taken out
}

TEST(AfskBitClock, PulledHarderWhileSearchingThanWithCarrier) {
  // With carrier a quarter of the error, searching a half.
  const double locked = pull_of_late_edge(true), searching = pull_of_late_edge(false);
  EXPECT_GT(locked, 0.2);
  EXPECT_LT(locked, 0.32);
  EXPECT_GT(searching, 0.42);
  EXPECT_LT(searching, 0.58);
}

TEST(AfskBitClock, CarrierHoldsThroughTenBadEdgesAndNotEleven) {
  // Carrier stays while 22 of the last 32 edges keep to the clock: after a
  // clean run, the 11th edge off the clock ends it. Each bad edge comes a
  // little under half a bit from where the clock stands then.
  for (const double off : {0.42, -0.42}) {
    SCOPED_TRACE(off);
    const std::vector<double> lead = flag_edges(30, 50.5);
    const auto n_lead = static_cast<std::size_t>(lead.back() + 3 * kPerBit);
    const std::vector<float> d = difference(lead, n_lead);
    radio::AfskBitClock clock(kRate);
    for (const float x : d) clock.push(x, true);
    ASSERT_TRUE(clock.carrier());
    float level = d.back();
    int bad = 0;
    bool was = clock.phase() < off;
    for (int i = 0; i < 40 * static_cast<int>(kPerBit) && clock.carrier(); ++i) {
      // An edge as the clock's phase passes `off` (or, for a negative one,
      // once it has wrapped past it).
      const bool is = clock.phase() < off;
      if (was && !is && std::fabs(clock.phase() - off) < 0.1) {
        level = -level;
        ++bad;
      }
      was = is;
      clock.push(level, true);
    }
    EXPECT_FALSE(clock.carrier());
    EXPECT_EQ(bad, 11);
  }
}

struct Burst {
  afsk_ref::Audio audio;
  std::size_t start = 0, end = 0;
};

// `lead` seconds of noise (or silence), a burst of flags and a frame at
// peak `amplitude`, `tail` seconds after it; noise of `noise` RMS through
// everything.
Burst burst(int rate, double amplitude, double noise, unsigned seed, double lead = 0.05, double tail = 0.0,
            int flags = 30) {
  hdlc_ref::Bytes body(40);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 29 + seed);
  Burst b;
  b.audio = afsk_ref::silence(lead + 0.0011 * (seed % 7), rate);
  b.start = b.audio.size();
  const afsk_ref::Audio tones = afsk_channel::render(hdlc_ref::burst_bits({hdlc_ref::with_fcs(body)}, {flags, 1, 2}),
                                                     rate, amplitude, {}, 0.7 * seed);
  b.audio.insert(b.audio.end(), tones.begin(), tones.end());
  b.end = b.audio.size();
  b.audio.resize(b.end + static_cast<std::size_t>(tail * rate), 0.0f);
  if (noise > 0) afsk_ref::add_noise(b.audio, noise, seed);
  return b;
}

TEST(AfskBitClock, CarrierWithinTenFlagsOfEveryNoisyBurst) {
  // 60 bursts a rate and noise: the worst of them, not the typical.
  const int bursts = 60;
  for (int rate : {48000, 44100, 22050, 11025}) {
    for (double snr_db : {99.0, 10.0}) {
      const double noise = snr_db > 90 ? 0.0 : 0.5 / std::sqrt(2.0) * std::pow(10.0, -snr_db / 20.0);
      double worst = 0;
      for (int s = 1; s <= bursts; ++s) {
        const Burst b = burst(rate, 0.5, noise, static_cast<unsigned>(s));
        radio::AfskDemod demod(rate);
        const double per_flag = 8 * rate / 1200.0;
        const auto limit = b.start + static_cast<std::size_t>(10 * per_flag);
        std::size_t n = 0;
        for (; n < limit; ++n) {
          demod.push(b.audio[n]);
          if (n >= b.start && demod.carrier()) break;
        }
        worst = std::max(worst, static_cast<double>(n - b.start) / per_flag);
      }
      EXPECT_LT(worst, 10.0) << rate << " Hz, SNR " << snr_db << " dB";
    }
  }
}

TEST(AfskBitClock, CarrierHoldsToTheEndOfABurstAndFallsSoonInTheNoiseAfter) {
  // A squelch left open: after the burst the receiver hears noise as loud
  // as the burst was.
  for (int rate : {44100, 11025}) {
    for (unsigned s = 1; s <= 8; ++s) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, seed " + std::to_string(s));
      Burst b = burst(rate, 0.5, 0.0, s, 0.05, 0.3);
      afsk_ref::Audio after(b.audio.size() - b.end);
      afsk_ref::add_noise(after, 0.35, s);
      std::copy(after.begin(), after.end(), b.audio.begin() + static_cast<std::ptrdiff_t>(b.end));
      afsk_ref::add_noise(b.audio, 0.035, s + 100);  // and 20 dB under the tones throughout
      radio::AfskDemod demod(rate);
      std::size_t rose = 0, fell = 0;
      for (std::size_t n = 0; n < b.audio.size(); ++n) {
        demod.push(b.audio[n]);
        if (rose == 0 && demod.carrier()) rose = n;
        if (rose != 0 && fell == 0 && !demod.carrier()) fell = n;
      }
      ASSERT_NE(rose, 0u);
      ASSERT_NE(fell, 0u);
      EXPECT_GE(fell, b.end) << "carrier fell inside the burst";
      EXPECT_LT(static_cast<double>(fell - b.end) / (8 * rate / 1200.0), 4.0) << "flags of noise with carrier";
    }
  }
}

TEST(AfskBitClock, NoCarrierForACleanBurstBelowTheLeastLevel) {
  // -75 dBFS RMS is the least level heard: a clean burst 3 dB under it
  // raises no carrier for a single sample; 5 dB over it raises carrier.
  for (int rate : {48000, 11025}) {
    for (const double dbfs : {-78.0, -70.0}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(dbfs) + " dBFS");
      const Burst b = burst(rate, std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0), 0.0, 3, 0.2);
      radio::AfskDemod demod(rate);
      std::size_t on = 0;
      for (const float x : b.audio) {
        demod.push(x);
        on += demod.carrier() ? 1 : 0;
      }
      if (dbfs < -75)
        EXPECT_EQ(on, 0u);
      else
        EXPECT_GT(on, (b.end - b.start) / 2);
    }
  }
}

// Clean bursts 3 % slow to 3 % fast, each frame through the modem into the
// program's receiver, re-timed and raw.
TEST(AfskBitClock, EveryFrameOfACleanBurstFromThreePercentSlowToFast) {
  struct Case {
    int rate;
    double off;
    bool retime;
  };
  std::vector<Case> every;
  for (int rate : {44100, 11025})
    for (double off : {-0.03, -0.02, -0.01, 0.01, 0.02, 0.03})
      for (bool retime : {true, false}) every.push_back({rate, off, retime});
  scratch::Dir dir("afsk-bit-rate");
  for (const Case& c : sweep::cases(every, {0, 1, 10, 11, 12, 23})) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.off * 100) + " %" + (c.retime ? "" : ", raw"));
    std::vector<hdlc_ref::Bytes> frames;
    afsk_ref::Audio audio = afsk_ref::silence(0.2, c.rate);
    for (int len : {20, 70, 250}) {
      hdlc_ref::Bytes body(static_cast<std::size_t>(len));
      for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 97 + len);
      frames.push_back(hdlc_ref::with_fcs(body));
      const afsk_ref::Audio tones = afsk_channel::render(hdlc_ref::burst_bits({frames.back()}, {12, 1, 2}), c.rate, 0.5,
                                                         {1200.0, 2200.0, 1200.0 * (1 + c.off), 0.0});
      audio.insert(audio.end(), tones.begin(), tones.end());
      audio.resize(audio.size() + static_cast<std::size_t>(0.15 * c.rate), 0.0f);
    }
    const std::string file = dir.file("rate.wav");
    ASSERT_TRUE(afsk_ref::write_wav(file, audio, c.rate));
    pc::boot_virtual();
    program::start_modules();
    radio::AfskSettings s;
    s.in = "file:" + file;
    s.retime = c.retime;
    std::string why;
    auto modem = radio::AfskModem::open(s, &why);
    ASSERT_TRUE(modem) << why;
    pc::attach_port_device(modem.get());
    std::vector<hdlc_ref::Bytes> got;
    while (!modem->input_done(pc::now())) {
      if (carrier_detect() == 0) {
        pc::stall(pc::kIdleStep);
        continue;
      }
      const int n = rx_collect();
      for (int i = 0; i < n; ++i) got.emplace_back(rx_buffer(i)->bytes(), rx_buffer(i)->bytes() + rx_buffer(i)->length);
      rx_buffers_init();
    }
    pc::attach_port_device(nullptr);
    EXPECT_EQ(got, frames);
  }
}

}  // namespace
