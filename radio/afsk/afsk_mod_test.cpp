// The transmit tone: a change placed between samples lies where it was
// asked for, the phase running on without a jump, against the tone written
// out as a function of time.
#include "radio/afsk/afsk_mod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(AfskMod, ChangesLieBetweenSamplesWherePlaced) {
  struct Change {
    double at;  // in samples
    bool mark, keyed;
  };
  const double pi = std::acos(-1.0);
  for (int rate : {11025, 48000}) {
    const std::vector<Change> changes = {{3.0, true, true},     {40.37, false, true},   {41.5, true, true},
                                         {99.999, false, true}, {160.25, false, false}, {170.0, true, true}};
    radio::AfskMod mod(rate, 0.5);
    std::vector<float> out;
    for (const Change& c : changes) mod.change(c.at, c.mark, c.keyed, out);
    mod.run_to(220, out);
    ASSERT_EQ(out.size(), 220u);
    // The same timeline worked out directly: phase is the integral of the
    // frequency, which steps at each change's moment.
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double t = static_cast<double>(k);
      double phase = 0, from = 0;
      bool mark = true, keyed = false;
      for (const Change& c : changes) {
        if (c.at > t) break;
        phase += (mark ? 1200.0 : 2200.0) * (c.at - from) / rate;
        from = c.at;
        mark = c.mark;
        keyed = c.keyed;
      }
      phase += (mark ? 1200.0 : 2200.0) * (t - from) / rate;
      const double want = keyed ? 0.5 * std::sin(2 * pi * phase) : 0.0;
      ASSERT_NEAR(out[k], want, 1e-5) << rate << " sample " << k;
    }
    EXPECT_EQ(mod.produced(), 220u);
  }
}

}  // namespace
