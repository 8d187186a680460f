// The transmit side of the Bell 202 modem: a phase-continuous tone, mark
// 1200 Hz or space 2200 Hz, keyed on and off, placed on a sample timeline
// to a fraction of a sample.
//
//   radio::AfskMod mod(48000, 0.5);
//   mod.change(pos, /*mark=*/true, /*keyed=*/true, out);   // pos in samples
//   mod.run_to(end, out);
#pragma once
#include <cstdint>
#include <vector>

namespace radio {

inline constexpr double kAfskMarkHz = 1200.0;
inline constexpr double kAfskSpaceHz = 2200.0;

class AfskMod {
 public:
  AfskMod(int rate, double amplitude) : rate_(rate), amplitude_(amplitude) {}

  // Appends the samples before position `pos` (in samples from the start of
  // the timeline) to `out`, with the present tone and key.
  void run_to(double pos, std::vector<float>& out);
  // From position `pos` on, this tone and key; the sample that straddles the
  // moment gets the phase of both tones in their shares, so the change lies
  // where it was asked for, not on the next sample. A position already
  // passed takes effect at once.
  void change(double pos, bool mark, bool keyed, std::vector<float>& out);
  // Samples produced so far.
  std::uint64_t produced() const { return produced_; }
  // Moves the timeline on by n samples without producing them (a live sound
  // card that was left idle).
  void skip(std::uint64_t n) { produced_ += n; }
  bool keyed() const { return keyed_; }

 private:
  float sample() const;
  int rate_;
  double amplitude_;
  double phase_ = 0.0;  // cycles, 0..1
  bool mark_ = true;
  bool keyed_ = false;
  std::uint64_t produced_ = 0;
};

}  // namespace radio
