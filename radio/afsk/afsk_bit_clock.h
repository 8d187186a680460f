// The AFSK demodulator's bit clock and carrier detect, from the sliced
// tone difference sample by sample: a clock that follows both the phase and
// the rate of the bits heard (so a sender 3 % off its 1200 bit/s is heard
// as well as one on it), and a carrier detect that watches how well the
// slicer's edges keep to that clock. It knows nothing of tones or frames.
//
//   radio::AfskBitClock clock(48000);
//   for (...) {
//     clock.push(d, loud_enough);        // d > 0: mark
//     if (clock.bit_middle()) ...clock.bit()...
//     if (clock.carrier_changed()) ...
//   }
#pragma once
#include <cstdint>

namespace radio {

struct AfskClockParams {
  // While no carrier is heard, three clocks search, one at 1200 bit/s and
  // one search_spread off on either side, each pulled only in phase (so
  // that noise cannot drag a rate away); the first to see carrier carries
  // on alone, its rate pulled too. At each edge of the slicer a clock takes
  // out this share of its phase error, and changes its rate by
  // rate_locked of the error per bit since the edge before. The searching
  // pull is the harder, so that a clock locks within a few flags; the
  // locked one the softer, so that noise on one edge hardly moves it.
  double pull_searching = 0.5;
  double pull_locked = 0.26;
  double rate_locked = 0.01;
  double search_spread = 0.025;
  double max_rate = 0.045;  // the farthest the rate may go from 1200 bit/s
  // Carrier rises when rise_need of the last rise_of edges lie within
  // +-rise_window bits of the clock, and stays while hold_need of the last
  // hold_of lie within +-hold_window and have the tones' difference, on
  // average since the edge before, at least hold_depth of its span (noise
  // after a loud burst is shallow): on noise after a burst carrier falls
  // within some 3 flags. An edge-less stretch of gap_bits counts as a bad
  // edge, and so does one under soon_bits after the last.
  int rise_need = 13;
  int rise_of = 14;
  double rise_window = 0.225;
  int hold_need = 22;
  int hold_of = 32;
  double hold_window = 0.25;
  double gap_bits = 12.0;
  double soon_bits = 0.5;
  double hold_depth = 0.15;
};

class AfskBitClock {
 public:
  explicit AfskBitClock(int rate, const AfskClockParams& params = {});

  // One sample of the slicer's input (mark positive); `loud` false: the
  // input is below the least level a signal is heard at, so no carrier.
  void push(float d, bool loud);

  bool bit_middle() const { return middle_; }  // this sample is the middle of a bit
  bool bit() const { return bit_; }            // mark at the last middle
  bool carrier() const { return carrier_; }
  bool carrier_changed() const { return carrier_changed_; }
  // Where the clock stands: bits since the edge it expects, -0.5 to 0.5.
  double phase() const { return phase_; }
  // Its rate against 1200 bit/s, minus 1.
  double rate_offset() const { return rate_; }

 private:
  struct Phase {
    double phase = 0.0;
    double rate = 0.0;  // against 1200 bit/s, minus 1
    std::uint32_t rise_history = 0;
    bool wrapped = false;  // at this sample: the middle of a bit
  };
  static constexpr int kSearching = 3;
  void edge(double ago);
  void quiet();
  void rise(const Phase& with);
  void drop();

  AfskClockParams p_;
  double step_;  // bits per sample at 1200 bit/s
  int gap_samples_;
  std::uint32_t rise_mask_, hold_mask_;
  float prev_ = 0.0f;
  double depth_ = 0.0;
  bool loud_ = false;
  Phase search_[kSearching];  // the nominal one first
  Phase locked_;
  double since_edge_ = 0.0;  // bits
  int quiet_ = 0;            // samples without an edge
  std::uint32_t hold_history_ = 0;
  double phase_ = 0.0, rate_ = 0.0;  // of the clock that gives the bits
  bool middle_ = false, bit_ = false;
  bool carrier_ = false, carrier_changed_ = false;
};

}  // namespace radio
