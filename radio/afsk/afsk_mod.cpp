/*
 * Samples are read off one running phase that carries on through tone changes and silence alike.
 */
#include "radio/afsk/afsk_mod.h"

#include <cmath>
#include <numbers>

namespace radio {

float AfskMod::sample() const {
  return keyed_ ? static_cast<float>(amplitude_ * std::sin(2.0 * std::numbers::pi * phase_)) : 0.0f;
}

void AfskMod::run_to(double pos, std::vector<float>& out) {
  const double step = (mark_ ? kAfskMarkHz : kAfskSpaceHz) / rate_;
  while (static_cast<double>(produced_) < pos) {
    out.push_back(sample());
    phase_ += step;
    // Kept within one cycle, so precision does not fade over a long run.
    phase_ -= std::floor(phase_);
    ++produced_;
  }
}

void AfskMod::change(double pos, bool mark, bool keyed, std::vector<float>& out) {
  if (mark == mark_ && keyed == keyed_) return;
  const double whole = std::floor(pos);
  run_to(whole, out);
  const double g = static_cast<double>(produced_);
  // At pos 40.37, sample 40 still has the old tone, then the phase moves 0.37 of an old step plus
  // 0.63 of a new one; a whole pos skips this.
  if (g < pos) {  // this sample lies before the moment; its phase step straddles it
    out.push_back(sample());
    const double old_hz = mark_ ? kAfskMarkHz : kAfskSpaceHz;
    const double new_hz = mark ? kAfskMarkHz : kAfskSpaceHz;
    const double share = pos - g;
    phase_ += (old_hz * share + new_hz * (1.0 - share)) / rate_;
    phase_ -= std::floor(phase_);
    ++produced_;
  }
  // Set last: the samples above need the old tone and key.
  mark_ = mark;
  keyed_ = keyed;
}

}  // namespace radio
