// What a live output keeps between the station and the device that plays
// at its own pace (a sound card, a UDP stream): the samples written and not
// yet played. The device asks for one period at a time and plays silence
// when none is offered, so that the output idles on its own between bursts.
//
// A burst starts only with a cushion of periods in hand (or after waiting
// as long), so that a station running late for a moment (the host did not
// schedule it) does not break the burst with silence; silence that piles
// up because the device's clock runs slower than the PC's is dropped a
// whole period at a time, never a sample inside a tone, so the delay stays
// bounded over hours.
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace radio {

// A live input's wake descriptor becomes readable once this many samples
// wait (100 ms). The PC's idle wait wakes at every clock tick anyway (55
// ms), and each pass takes what has arrived, so the audio wakes the PC only
// should it fall behind: an idle station then wakes 18 times a second, and
// a burst's preamble of flags (300 ms) is still heard from its start.
inline std::size_t audio_wake_samples(int rate) { return rate >= 10 ? static_cast<std::size_t>(rate / 10) : 1; }

class PlayQueue {
 public:
  PlayQueue(std::size_t period, std::size_t cushion) : period_(period), cushion_(cushion) {}
  void write(const float* samples, std::size_t n);
  // Up to one period of samples into `chunk`; false: play silence now.
  bool take(std::vector<float>& chunk);
  void clear();
  std::size_t period() const { return period_; }

 private:
  const std::size_t period_;
  const std::size_t cushion_;  // periods in hand before a burst starts
  std::mutex lock_;
  std::deque<float> queue_;
  bool playing_ = false;
  std::size_t waited_ = 0;  // periods of silence played while too few samples waited
};

}  // namespace radio
