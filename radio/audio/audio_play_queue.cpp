// The queue of a live output, taken from by the device's thread.
#include "radio/audio/audio_play_queue.h"

#include <algorithm>

namespace radio {

void PlayQueue::write(const float* samples, std::size_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.insert(queue_.end(), samples, samples + n);
}

void PlayQueue::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.clear();
  playing_ = false;
  waited_ = 0;
}

bool PlayQueue::take(std::vector<float>& chunk) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto period = static_cast<std::ptrdiff_t>(period_);
  if (!playing_) {
    if (queue_.empty()) {
      waited_ = 0;
      return false;
    }
    // With a period of 4 and a cushion of 2, three queued samples are held back for two calls and
    // played on the third; eight start at once.
    if (queue_.size() < cushion_ * period_ && ++waited_ <= cushion_) return false;
    waited_ = 0;
    playing_ = true;
  }
  // Only the front period is tested, and the size check keeps that range inside the queue.
  while (queue_.size() > (cushion_ + 2) * period_ &&
         std::all_of(queue_.begin(), queue_.begin() + period, [](float v) { return v == 0.0f; })) {
    queue_.erase(queue_.begin(), queue_.begin() + period);
  }
  if (queue_.empty()) {
    // Running dry ends the burst, so later samples must gather the cushion again or wait it out.
    playing_ = false;
    return false;
  }
  const auto n = std::min(period, static_cast<std::ptrdiff_t>(queue_.size()));
  chunk.assign(queue_.begin(), queue_.begin() + n);
  queue_.erase(queue_.begin(), queue_.begin() + n);
  return true;
}

}  // namespace radio
