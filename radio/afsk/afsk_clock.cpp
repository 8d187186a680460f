#include "radio/afsk/afsk_clock.h"

#include <algorithm>

namespace radio {
namespace {

constexpr std::uint32_t kUpdateEvery = 256;  // samples between loop updates
// Loop gains per second of excess backlog: natural period about 10 minutes,
// damped, so that the block-wise arrival of samples does not wobble the
// moments, and a 100 ppm clock settles with a few ms of backlog change.
constexpr double kIntegral = 1.0e-4;
constexpr double kProportional = 0.014;
constexpr double kSmoothing = 0.02;  // per update: about 0.25 s at 48000
constexpr double kMaxCorrection = 0.002;

}  // namespace

AfskLiveClock::AfskLiveClock(int rate, pc::Clocks latency)
    : rate_(rate),
      period_(pc::kInputClockHz / rate),
      target_(static_cast<std::size_t>(static_cast<double>(latency) / pc::kInputClockHz * rate)) {}

void AfskLiveClock::start(pc::Clocks now, std::size_t backlog) {
  started_ = true;
  // What waits arrived at least its own length ago.
  const std::size_t ahead = backlog < target_ ? target_ - backlog : 0;
  next_ = static_cast<double>(now) + static_cast<double>(ahead) * period_;
  smoothed_ = static_cast<double>(target_);
  count_ = 0;
}

void AfskLiveClock::advance(std::size_t backlog) {
  next_ += period_ / (1.0 + correction_);
  if (++count_ < kUpdateEvery) return;
  count_ = 0;
  smoothed_ += kSmoothing * (static_cast<double>(backlog) - smoothed_);
  const double excess_s = (smoothed_ - static_cast<double>(target_)) / rate_;
  const double dt = static_cast<double>(kUpdateEvery) / rate_;
  integral_ = std::clamp(integral_ + kIntegral * excess_s * dt, -kMaxCorrection, kMaxCorrection);
  correction_ = std::clamp(integral_ + kProportional * excess_s, -kMaxCorrection, kMaxCorrection);
}

}  // namespace radio
