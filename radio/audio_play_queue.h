// What a live output keeps between the station and the device that plays
// at its own pace (a sound card, a UDP stream): the samples written and not
// yet played. The device asks for one period at a time and plays silence
// when none is offered, so that the output idles on its own between bursts.
//
// A burst starts only with two periods in hand (or after two periods of
// waiting), so that samples arriving a little behind the device do not
// break it; silence that piles up because the device's clock runs slower
// than the PC's is dropped a whole period at a time, never a sample inside
// a burst, so the delay stays bounded over hours.
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace radio {

class PlayQueue {
 public:
  explicit PlayQueue(std::size_t period) : period_(period) {}
  void write(const float* samples, std::size_t n);
  // Up to one period of samples into `chunk`; false: play silence now.
  bool take(std::vector<float>& chunk);
  void clear();
  std::size_t period() const { return period_; }

 private:
  const std::size_t period_;
  std::mutex lock_;
  std::deque<float> queue_;
  bool playing_ = false;
  int waited_ = 0;  // periods of silence played while too few samples waited
};

}  // namespace radio
