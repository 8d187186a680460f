// A carrier that never goes away, under the whole program on the virtual
// clock: keys are still served within about 4 s, and nothing is sent.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "radio/sim/test_air.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/program.h"

namespace {

using program::Program;

TEST(StuckCarrier, AKeyIsServedWithinAboutFourSeconds) {
  struct Case {
    const char* name;
    bool noise;  // else the receive line stays still
  };
  for (const Case c : {Case{"idle line", false}, Case{"noise", true}}) {
    SCOPED_TRACE(c.name);
    Program p(program::basic_config() + "beacon 2\n");  // a beacon would be due all the time
    radio::TestAir air;
    p.attach(&air);
    air.set_carrier(program::at_seconds(1.0), true);
    if (c.noise) {
      std::mt19937 rng(23);
      std::uniform_real_distribution<double> gap(0.2, 9.0);
      hdlc_ref::Edges edges{program::at_seconds(1.0)};
      while (edges.back() < program::at_seconds(40.0))
        edges.push_back(edges.back() + static_cast<pc::Clocks>(gap(rng) * hdlc_ref::kBitClocks));
      air.play_rxd_edges(edges);
    }
    const double pressed = 3.0;
    p.key(pressed, program::alt('h'));
    double shown = -1;
    std::function<void(double)> look = [&](double t) {
      if (Program::shows("VEK Help")) {
        shown = t;
        return;
      }
      if (t < 40.0) p.at(t + 0.05, [&look, t] { look(t + 0.05); });
    };
    p.at(pressed, [&look, pressed] { look(pressed); });
    const Program::Result r = p.run({"-a"}, 45.0);
    EXPECT_EQ(r.end, Program::End::TimeLimit);
    ASSERT_GT(shown, 0) << Program::screen();
    EXPECT_LT(shown - pressed, 4.5);
    for (const auto& tr : air.transitions())
      EXPECT_FALSE(tr.line == radio::TestAir::Line::Ptt && tr.level) << "keyed at " << tr.t;
  }
}

}  // namespace
