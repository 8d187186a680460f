// The test air as a modem and as the tests' window on the radio lines.
#include "radio/test_air.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

using Line = radio::TestAir::Line;
constexpr pc::Clocks kBit = 994;  // input clocks of one bit at 1200 bit/s (1988 counter units)

std::uint16_t counter() {
  pc::out(0x43, 0x00);
  const std::uint8_t lo = pc::in(0x40);
  return static_cast<std::uint16_t>(lo | pc::in(0x40) << 8);
}

bool reached(std::uint16_t target) { return static_cast<std::int16_t>(counter() - target) < 0; }

// A transmitter as the program has one: targets from the start, never from
// the moment a toggle actually happened.
void send_toggles(int n) {
  pc::out(0x378, 0x02);  // PTT on
  std::uint16_t target = counter();
  std::uint8_t data = 0x02;
  for (int i = 0; i < n; ++i) {
    target = static_cast<std::uint16_t>(target - 1988);
    while (!reached(target)) {
    }
    data ^= 0x01;
    pc::out(0x378, data);
  }
  pc::out(0x378, static_cast<std::uint8_t>(data & ~0x02));  // PTT off
}

class TestAirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot_virtual();
    pc::attach_port_device(&air);
  }
  radio::TestAir air;
};

TEST_F(TestAirTest, RecordsRealChangesOnlyWithTheirMoments) {
  struct Step {
    std::uint8_t data;
    bool recorded;
    Line line;
    bool level;
  };
  const Step steps[] = {
      {0x00, false, Line::Txd, false}, {0x02, true, Line::Ptt, true},   {0x02, false, Line::Txd, false},
      {0x03, true, Line::Txd, true},   {0x07, false, Line::Txd, false}, {0x06, true, Line::Txd, false},
      {0x04, true, Line::Ptt, false},
  };
  pc::Clocks ptt_off_at = 0;
  air.on_ptt_off([&](pc::Clocks t) { ptt_off_at = t; });
  std::size_t expected_count = 0;
  for (const Step& s : steps) {
    pc::stall(100);
    pc::out(0x378, s.data);
    if (!s.recorded) continue;
    ++expected_count;
    ASSERT_EQ(air.transitions().size(), expected_count) << int(s.data);
    const auto& tr = air.transitions().back();
    EXPECT_EQ(tr.t, pc::now());
    EXPECT_EQ(tr.line, s.line);
    EXPECT_EQ(tr.level, s.level);
  }
  EXPECT_EQ(air.transitions().size(), expected_count);
  EXPECT_EQ(ptt_off_at, air.transitions().back().t);
  EXPECT_FALSE(air.ptt());
}

TEST_F(TestAirTest, ScriptedInputsReachTheStatusRegister) {
  air.set_carrier(1000, true);
  air.set_rxd(2000, true);
  air.set_rxd(3000, false);
  air.set_carrier(4000, false);
  struct Case {
    pc::Clocks at;
    std::uint8_t status;
  };
  const Case cases[] = {{500, 0x80}, {1000, 0x00}, {1999, 0x00}, {2000, 0x08}, {3500, 0x00}, {4000, 0x80}};
  for (const Case& c : cases) {
    pc::stall(c.at - pc::kPortAccessCost - pc::now());
    EXPECT_EQ(pc::in(0x379), c.status) << c.at;
  }
}

TEST_F(TestAirTest, PlayedBurstGivesCarrierAroundTheEdges) {
  air.play_burst({10000, 10994, 12982}, 5000, 3000);
  struct Case {
    pc::Clocks at;
    bool rxd, carrier;
  };
  const Case cases[] = {{4999, false, false}, {5000, false, true}, {10000, true, true}, {10994, false, true},
                        {12981, false, true}, {12982, true, true}, {15981, true, true}, {15982, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(air.rxd_level(c.at), c.rxd) << c.at;
    EXPECT_EQ(air.carrier_level(c.at), c.carrier) << c.at;
  }
}

TEST_F(TestAirTest, TransitionsFollowTheTransmittersGrid) {
  send_toggles(8);
  const auto edges = air.burst_txd_edges();
  ASSERT_EQ(edges.size(), 8u);
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const pc::Clocks gap = edges[i] - edges[i - 1];
    EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(kBit), 4.0) << i;
  }
}

TEST_F(TestAirTest, ALateCpuMovesOnlyTheTransitionAfterTheStall) {
  send_toggles(8);
  const auto on_time = air.burst_txd_edges();
  pc::boot_virtual();
  radio::TestAir late;
  pc::attach_port_device(&late);
  late.stall_at_transition(3, 1500);  // transition 3 is the third TXD change (PTT on is 0)
  send_toggles(8);
  const auto edges = late.burst_txd_edges();
  ASSERT_EQ(edges.size(), 8u);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i == 3) {
      EXPECT_GE(edges[i], edges[i - 1] + 1500) << "late by the stall";
    } else {
      EXPECT_NEAR(static_cast<double>(edges[i]), static_cast<double>(on_time[i]), 4.0) << i;
    }
  }
}

TEST_F(TestAirTest, ShiftedAndDisturbedInputs) {
  air.play_rxd_edges({1000, 2000, 3000});
  air.set_carrier(500, true);
  air.shift_inputs(2000, 250);
  EXPECT_TRUE(air.rxd_level(1000));
  EXPECT_TRUE(air.rxd_level(2249));
  EXPECT_FALSE(air.rxd_level(2250));
  EXPECT_TRUE(air.rxd_level(3250));
  EXPECT_TRUE(air.carrier_level(500));
  air.disturb_rxd([](std::size_t i, pc::Clocks t) { return i == 0 ? t - 100 : t; });
  EXPECT_TRUE(air.rxd_level(900));
  EXPECT_FALSE(air.rxd_level(899));
}

TEST_F(TestAirTest, APeerAnswersAfterHearingTheBurst) {
  // The peer counts the TXD changes of a burst and answers with as many
  // receive edges, starting one bit after PTT went off.
  air.on_ptt_off([&](pc::Clocks off) {
    std::vector<pc::Clocks> answer;
    for (std::size_t i = 0; i < air.burst_txd_edges().size(); ++i) answer.push_back(off + (i + 1) * kBit);
    air.play_burst(answer, kBit, kBit);
  });
  send_toggles(5);
  std::uint8_t previous = pc::in(0x379);
  int edges = 0;
  while (air.carrier_level(pc::now()) || edges == 0) {
    const std::uint8_t s = pc::in(0x379);
    if ((s ^ previous) & 0x08) ++edges;
    previous = s;
  }
  EXPECT_EQ(edges, 5);
}

TEST_F(TestAirTest, ScheduledInputsKeepAWaitingProgramAlive) {
  air.set_carrier(100 * pc::kIdleStep, true);
  while (!pc::dos_key_waiting() && !air.carrier_level(pc::now())) {
  }
  EXPECT_GE(pc::now(), 100 * pc::kIdleStep);
}

}  // namespace

// Fast inputs: how far one status read moves PC time.
TEST_F(TestAirTest, FastInputsJumpToShortlyBeforeTheNextChange) {
  struct Case {
    const char* what;
    pc::Clocks change_in;  // next rxd change, clocks after the read
    bool changed_since_last_read;
    pc::Clocks expect_moved;  // after the read's own moment
  };
  const Case cases[] = {
      {"far change: the jump is bounded", 100000, false, 2048},
      {"near change: up to the margin before it", 1000, false, 1000 - 8},
      {"change within the margin: no jump", 6, false, 0},
      {"a read that sees a change never jumps", 5000, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::boot_virtual();
    radio::TestAir fast;
    pc::attach_port_device(&fast);
    fast.jump_to_inputs(2048);
    pc::in(0x379);  // the levels as last read
    if (c.changed_since_last_read) {
      fast.set_rxd(pc::now() + 2, true);
      pc::stall(4);
    }
    const pc::Clocks read_at = pc::now() + pc::kPortAccessCost;
    fast.set_rxd(read_at + c.change_in, !fast.rxd_level(read_at));
    pc::in(0x379);
    EXPECT_EQ(pc::now() - read_at, c.expect_moved);
    pc::attach_port_device(nullptr);
  }
}
