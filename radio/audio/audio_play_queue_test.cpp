// The queue of a live output, step by step: when a burst starts, that it
// is played whole, and which silence goes when it piles up.
#include "radio/audio/audio_play_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Samples = std::vector<float>;

// One step: samples written (may be none), then one take by the device
// and what it must give ("silence" when it plays none of the queue).
struct Step {
  Samples write;
  bool plays;
  Samples chunk;
};

Samples zeros(std::size_t n) { return Samples(n, 0.0f); }
Samples tone(std::size_t n) {
  Samples s;
  while (s.size() < n) s.insert(s.end(), {1, 0, -1, 0});
  return s;
}
Samples join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  const char* what;
  std::vector<Step> steps;
};

TEST(PlayQueue, BurstsStartWithTwoPeriodsInHandAndSilenceThatPilesUpGoes) {
  // A period of four samples, a cushion of two periods.
  const Case cases[] = {
      {"nothing written: silence", {{{}, false, {}}, {{}, false, {}}}},
      {"two periods at once start at once, a short tail comes whole",
       {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, true, {1, 2, 3, 4}}, {{}, true, {5, 6, 7, 8}}, {{}, true, {9}}, {{}, false, {}}}},
      {"less than two periods waits two periods, then plays",
       {{{1, 2, 3}, false, {}}, {{}, false, {}}, {{}, true, {1, 2, 3}}, {{}, false, {}}}},
      {"samples arriving while waiting make up the two periods",
       {{{1, 2, 3}, false, {}}, {{4, 5, 6, 7, 8}, true, {1, 2, 3, 4}}, {{}, true, {5, 6, 7, 8}}}},
      {"once playing, a late writer is waited for only by silence",
       {{{1, 2, 3, 4, 5, 6, 7, 8}, true, {1, 2, 3, 4}}, {{}, true, {5, 6, 7, 8}}, {{}, false, {}}, {{9}, false, {}}}},
      {"piled-up silence shrinks to at most four periods, whole periods at a time",
       {{join({{1, 2, 3, 4}, zeros(40), {5, 6}}), true, {1, 2, 3, 4}},
        {{}, true, zeros(4)},
        {{}, true, zeros(4)},
        {{}, true, zeros(4)},
        {{}, true, {5, 6}},
        {{}, false, {}}}},
      {"a tone's zero crossings are never dropped, however much is queued",
       {{tone(40), true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, true, {1, 0, -1, 0}},
        {{}, false, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    radio::PlayQueue q(4, 2);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (!s.write.empty()) q.write(s.write.data(), s.write.size());
      Samples chunk;
      EXPECT_EQ(q.take(chunk), s.plays) << "step " << i;
      if (s.plays) {
        EXPECT_EQ(chunk, s.chunk) << "step " << i;
      }
    }
  }
}

}  // namespace
