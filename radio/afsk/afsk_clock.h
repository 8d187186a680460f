// Audio time to PC time for a live source (a sound card, a UDP stream),
// whose sample clock is its own: each sample gets the PC moment it arrived
// at plus a fixed latency, on a timeline whose pace follows the source's
// real rate, so that a sound card running 100 ppm off neither piles up
// samples nor runs dry over hours. The pace is steered by how many samples
// wait (the backlog) against the latency's worth, through a slow
// proportional-integral loop; the moments themselves never jump.
//
//   radio::AfskLiveClock clock(48000, latency);
//   clock.start(pc::now());                 // the first samples came now
//   ... clock.next() ...; clock.advance(backlog_after_taking_one);
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/port_device.h"

namespace radio {

class AfskLiveClock {
 public:
  AfskLiveClock(int rate, pc::Clocks latency);
  // The first samples came at `now`, `backlog` of them waiting (after a
  // pause of the source, too: the latency is rebuilt, the pace kept).
  void start(pc::Clocks now, std::size_t backlog = 0);
  bool started() const { return started_; }
  // PC moment of the next sample to be taken.
  pc::Clocks next() const { return static_cast<pc::Clocks>(next_); }
  // One sample taken; `backlog` samples are still waiting.
  void advance(std::size_t backlog);
  // The pace against the nominal rate, minus 1 (positive: faster).
  double correction() const { return correction_; }
  std::size_t target_backlog() const { return target_; }

 private:
  int rate_;
  double period_;  // PC clocks per sample, nominal
  std::size_t target_;
  bool started_ = false;
  double next_ = 0;
  double smoothed_ = 0;  // backlog, averaged
  double integral_ = 0;
  double correction_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace radio
