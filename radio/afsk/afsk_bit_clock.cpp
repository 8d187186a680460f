// A clock is a phase in bits that wraps once a bit, its middle at the
// wrap: an edge of the slicer, placed between two samples where the tone
// difference crosses zero, shows how far the phase is off, and the error
// pulls the phase (and, once locked, the rate: a second-order loop). The
// rate's pull is per bit since the last edge, so that a flag's seven bits
// of drift count as one bit's error, not as seven.
#include "radio/afsk/afsk_bit_clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

namespace radio {
namespace {

std::uint32_t low_bits(int n) { return n >= 32 ? ~0u : (1u << std::max(n, 1)) - 1u; }

// The clock's error at an edge `ago` bits back, -0.5 to 0.5 bit.
double error_at(double phase, double ago) {
  double err = phase - ago;
  if (err < -0.5) err += 1.0;
  return err;
}

}  // namespace

AfskBitClock::AfskBitClock(int rate, const AfskClockParams& params)
    : p_(params),
      step_(1200.0 / rate),
      gap_samples_(static_cast<int>(std::lround(params.gap_bits * rate / 1200.0))),
      rise_mask_(low_bits(params.rise_of)),
      hold_mask_(low_bits(params.hold_of)) {
  search_[1].rate = params.search_spread;
  search_[2].rate = -params.search_spread;
}

void AfskBitClock::rise(const Phase& with) {
  carrier_ = true;
  carrier_changed_ = true;
  locked_ = with;
  // The longer memory starts from the run that raised carrier; without
  // this it would still hold the noise before the burst and drop carrier
  // again at the next edge.
  hold_history_ = with.rise_history | ~rise_mask_;
}

void AfskBitClock::drop() {
  carrier_ = false;
  carrier_changed_ = true;
  // The search starts again from where the bits were, at its own rates.
  for (Phase& s : search_) s = {locked_.phase, s.rate, 0, false};
}

void AfskBitClock::edge(double ago) {
  // Bits are whole: an edge this soon after the last is noise, and moves
  // no clock.
  const bool soon = since_edge_ < p_.soon_bits;
  if (carrier_) {
    const double err = soon ? 0.5 : error_at(locked_.phase, ago * (1.0 + locked_.rate));
    locked_.phase -= p_.pull_locked * err;
    locked_.rate =
        std::clamp(locked_.rate - p_.rate_locked * err / std::max(since_edge_, 1.0), -p_.max_rate, p_.max_rate);
    const bool deep = depth_ >= p_.hold_depth * since_edge_ / step_;
    hold_history_ = (hold_history_ << 1) | (std::fabs(err) < p_.hold_window && deep ? 1u : 0u);
    // Staying looks at more edges than rising, less strictly, so that a
    // burst of noise inside a frame does not end it.
    if (!loud_ || std::popcount(hold_history_ & hold_mask_) < p_.hold_need) {
      drop();
    }
    return;
  }
  // Rising asks for a short run of edges close to the clock, so that
  // carrier comes within a few flags; the closer bound keeps noise from
  // passing the shorter run.
  Phase* best = nullptr;
  for (Phase& s : search_) {
    const double err = soon ? 0.5 : error_at(s.phase, ago * (1.0 + s.rate));
    s.phase -= p_.pull_searching * err;
    s.rise_history = (s.rise_history << 1) | (std::fabs(err) < p_.rise_window ? 1u : 0u);
    if (best == nullptr && loud_ && std::popcount(s.rise_history & rise_mask_) >= p_.rise_need) best = &s;
  }
  if (best != nullptr) rise(*best);
}

void AfskBitClock::quiet() {
  if (carrier_) {
    hold_history_ <<= 1;
    if (std::popcount(hold_history_ & hold_mask_) < p_.hold_need) drop();
    return;
  }
  for (Phase& s : search_) s.rise_history <<= 1;
}

void AfskBitClock::push(float d, bool loud) {
  middle_ = carrier_changed_ = false;
  loud_ = loud;
  for (Phase& s : carrier_ ? std::span<Phase>(&locked_, 1) : std::span<Phase>(search_)) {
    s.phase += step_ * (1.0 + s.rate);
    s.wrapped = s.phase >= 0.5;
    if (s.wrapped) s.phase -= 1.0;
  }
  since_edge_ += step_;
  depth_ += std::fabs(d);
  if ((carrier_ ? locked_ : search_[0]).wrapped) {
    middle_ = true;
    bit_ = d > 0.0f;
  }
  if ((d > 0.0f) != (prev_ > 0.0f)) {
    // The crossing, between the last sample and this one.
    const float span = prev_ - d;
    const double ago = span != 0.0f ? std::clamp(1.0 - static_cast<double>(prev_ / span), 0.0, 1.0) : 0.5;
    edge(ago * step_);
    since_edge_ = 0.0;
    depth_ = 0.0;
    quiet_ = 0;
  } else if (++quiet_ >= gap_samples_) {
    quiet_ = 0;
    quiet();
  }
  if (carrier_ && !loud) drop();
  const Phase& now = carrier_ ? locked_ : search_[0];
  phase_ = now.phase;
  rate_ = now.rate;
  prev_ = d;
}

}  // namespace radio
