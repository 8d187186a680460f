// The test air as a modem and as the tests' window on the radio lines.
#include "radio/sim/test_air.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "modem/rx.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/hdlc_ref.h"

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
  constexpr pc::Clocks kWindow = 2048;
  struct Case {
    const char* what;
    bool rxd_started;         // the read that found the last change found receive data changed
    pc::Clocks quiet_before;  // clocks since that read (1: the next read)
    pc::Clocks change_in;     // next rxd change, clocks after the read
    bool changed_since_last_read;
    pc::Clocks expect_moved;  // after the read's own moment
  };
  const Case cases[] = {
      {"far change: up to the end of the window", false, 1, 100000, false, kWindow - 1 - 8},
      {"far change, window partly gone: its rest", false, 1000, 100000, false, kWindow - 1000 - 8},
      {"far change, in a later window: the rest of that one", false, 3 * kWindow + 48, 100000, false, kWindow - 48 - 8},
      {"near change: up to eight before it", false, 1, 1000, false, 1000 - 8},
      {"change beyond the window's end: that end", false, 1000, 1500, false, kWindow - 1000 - 8},
      {"change within the margin: no jump", false, 1, 6, false, 0},
      {"window's end within the margin: no jump", false, kWindow - 5, 100000, false, 0},
      {"a read that sees a change never jumps", false, 1, 5000, true, 0},
      {"after receive data changed: up to two before the change", true, 1, 1000, false, 1000 - 2},
      {"after receive data changed, a change at the margin: no jump", true, 100, 2, false, 0},
      {"after receive data changed, beyond the window's end: that end", true, 1000, 1500, false, kWindow - 1000 - 8},
      {"after receive data changed, in a later window: eight before", true, kWindow + 100, 1000, false, 1000 - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::boot_virtual();
    radio::TestAir fast;
    pc::attach_port_device(&fast);
    fast.jump_to_inputs(kWindow);
    // A read that finds a change starts the windows; a second one, when
    // wanted, is a read that finds nothing new.
    if (c.rxd_started) {
      fast.set_rxd(pc::now() + 10, true);
    } else {
      fast.set_carrier(pc::now() + 10, true);
    }
    pc::stall(10);
    pc::in(0x379);
    const pc::Clocks quiet_from = pc::now();
    if (c.changed_since_last_read) {
      fast.set_rxd(pc::now() + 2, !fast.rxd_level(pc::now()));
      pc::stall(4);
    } else if (c.quiet_before > pc::kPortAccessCost) {
      pc::stall(c.quiet_before - pc::kPortAccessCost);
    }
    const pc::Clocks read_at = pc::now() + pc::kPortAccessCost;
    if (!c.changed_since_last_read) {
      ASSERT_EQ(read_at - quiet_from, c.quiet_before);
    }
    fast.set_rxd(read_at + c.change_in, !fast.rxd_level(read_at));
    pc::in(0x379);
    EXPECT_EQ(pc::now() - read_at, c.expect_moved);
    pc::attach_port_device(nullptr);
  }
}

// The receiver on fast inputs receives what it receives polling every
// clock: the same frames, errors and cut-offs, whether the line is busy,
// idle for many of its time-outs, stuck, or noise.
namespace {

using Bytes = hdlc_ref::Bytes;

struct Received {
  std::vector<Bytes> frames;  // every frame collected, good or not, in order
  std::vector<int> cut_offs;  // each reception's rx_cut_off
  std::uint32_t framing_errors = 0, buffer_overflows = 0, queue_overflows = 0;
};

// As the program's service pass does: carrier looked for once a bit, then
// a reception, until `end`. The looks are on a fixed grid: a reception that
// noticed the carrier gone late (on fast inputs, by up to a window) does
// not move the start of the next one.
Received receive_until(radio::TestAir& air, pc::Clocks end) {
  Received r;
  while (pc::now() < end) {
    if (!air.carrier_level(pc::now())) {
      pc::stall(kBit - pc::now() % kBit);
      continue;
    }
    const int n = rx_collect();
    r.cut_offs.push_back(rx_cut_off);
    for (int i = 0; i < n; ++i)
      r.frames.emplace_back(rx_buffer(i)->bytes(), rx_buffer(i)->bytes() + rx_buffer(i)->length);
    rx_buffers_init();  // the buffers free again, as after their hand-over
  }
  r.framing_errors = rx_framing_errors;
  r.buffer_overflows = rx_buffer_overflows;
  r.queue_overflows = rx_queue_overflows;
  return r;
}

struct Script {
  std::vector<pc::Clocks> edges;
  std::vector<std::pair<pc::Clocks, bool>> carrier;
  pc::Clocks end;
};

Received receive_line(const Script& line, pc::Clocks window) {
  pc::boot_virtual();
  rx_reset();
  rx_buffers_init();
  radio::TestAir air;
  pc::attach_port_device(&air);
  air.jump_to_inputs(window);
  air.play_rxd_edges(line.edges);
  for (const auto& [at, on] : line.carrier) air.set_carrier(at, on);
  Received r = receive_until(air, line.end);
  rx_reset();
  return r;
}

constexpr pc::Clocks kStart = 30000;

Script burst(const std::vector<Bytes>& frames, std::uint32_t seed, pc::Clocks lead) {
  std::mt19937 rng(seed);
  Script line;
  line.edges = hdlc_ref::jitter(hdlc_ref::encode_burst(frames, kStart + lead), 0.15, rng);
  line.carrier = {{kStart, true}, {line.edges.back() + 6 * kBit, false}};
  line.end = line.edges.back() + 20 * kBit;
  return line;
}

Bytes frame(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return hdlc_ref::with_fcs(b);
}

// Short frames with idle line between them (carrier on), each gap of
// `min_bits` to `max_bits` and some clocks: over many gaps a time-out of
// the receiver falls at every place in a jump, right up to the edge that
// opens the next frame.
Script with_gaps(int frames, pc::Clocks min_bits, pc::Clocks max_bits, std::uint32_t seed) {
  Script line;
  pc::Clocks t = kStart + 3 * kBit;
  std::mt19937 rng(seed);
  for (int k = 0; k < frames; ++k) {
    const Bytes f = frame(2 + rng() % 12, seed + k);
    // One flag each side: a frame is lost if the edge after a gap is.
    const hdlc_ref::Edges edges = hdlc_ref::encode_burst({f}, t, hdlc_ref::BurstShape{1, 1, 1});
    for (pc::Clocks e : hdlc_ref::jitter(edges, 0.1, rng)) line.edges.push_back(e);
    const pc::Clocks bits = min_bits + rng() % (max_bits - min_bits + 1);
    t = line.edges.back() + bits * kBit + rng() % kBit;
  }
  line.carrier = {{kStart, true}, {t, false}};
  line.end = t + 20 * kBit;
  return line;
}

// Intervals of 1 to 8 bits, a third of a bit either way, and carrier gaps
// of 16 to 47 intervals (longer than a window and a look for carrier):
// noise, with frames now and then by chance.
Script noise(std::size_t n, std::uint32_t seed, bool stuck) {
  std::mt19937 rng(seed);
  Script line;
  pc::Clocks t = kStart + 3 * kBit;
  line.carrier.emplace_back(kStart, true);
  std::size_t on_again = 0;  // while carrier is off: at this interval
  bool carrier = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!stuck && carrier && rng() % 64 == 0) {
      carrier = false;
      on_again = i + 16 + rng() % 32;
      line.carrier.emplace_back(t + 1, false);
    } else if (!carrier && i == on_again) {
      carrier = true;
      line.carrier.emplace_back(t + 1, true);
    }
    t += (1 + rng() % 8) * kBit + rng() % 640 - 320;
    line.edges.push_back(t);
  }
  if (!carrier) line.carrier.emplace_back(t + 1, true);
  if (!stuck) line.carrier.emplace_back(t + 3 * kBit, false);
  line.end = t + 10 * kBit;
  return line;
}

// Flags then nothing, carrier on: the receiver must end the reception.
Script stuck_after_flags() {
  Script line;
  line.edges = hdlc_ref::encode_burst({}, kStart + 3 * kBit, hdlc_ref::BurstShape{8, 1, 0});
  line.carrier = {{kStart, true}};
  line.end = line.edges.back() + 2 * (RX_CUT_OFF_BIT_TIMES + 100) * kBit;
  return line;
}

}  // namespace

TEST_F(TestAirTest, TheReceiverOnFastInputsReceivesAsPollingEveryClock) {
  struct Case {
    const char* what;
    Script line;
    std::size_t good_frames;  // with a good FCS, as the reference counts them
    bool cut_off;             // a reception ended by the receiver's own time limit
  };
  const Case cases[] = {
      {"a burst of three frames", burst({frame(17, 1), frame(120, 2), frame(3, 3)}, 7, 0), 3, false},
      {"the longest frame", burst({frame(RX_MAX_FRAME - 2, 4)}, 8, 0), 1, false},
      {"a frame after idle carrier of 25 time-outs", burst({frame(40, 5)}, 9, 250 * kBit), 1, false},
      {"idle gaps of under a time-out", with_gaps(20, 2, 9, 10), 20, false},
      {"idle gaps of one to six time-outs", with_gaps(120, 10, 60, 11), 120, false},
      {"idle gaps of many time-outs", with_gaps(3, 300, 500, 12), 3, false},
      {"noise with carrier coming and going", noise(3000, 13, false), 0, false},
      {"noise under a stuck carrier", noise(700, 14, true), 0, true},
      {"flags, then a stuck carrier", stuck_after_flags(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Received polled = receive_line(c.line, 0);
    for (pc::Clocks window : {pc::Clocks{2048}, pc::Clocks{9000}}) {
      SCOPED_TRACE(window);
      const Received fast = receive_line(c.line, window);
      EXPECT_EQ(fast.frames, polled.frames);
      EXPECT_EQ(fast.cut_offs, polled.cut_offs);
      EXPECT_EQ(fast.framing_errors, polled.framing_errors);
      EXPECT_EQ(fast.buffer_overflows, polled.buffer_overflows);
      EXPECT_EQ(fast.queue_overflows, polled.queue_overflows);
    }
    std::size_t good = 0;
    for (const Bytes& f : polled.frames) good += f.size() >= 2 && hdlc_ref::fcs_ok(f) ? 1 : 0;
    EXPECT_EQ(good, c.good_frames);
    const bool cut = std::find(polled.cut_offs.begin(), polled.cut_offs.end(), 1) != polled.cut_offs.end();
    EXPECT_EQ(cut, c.cut_off);
  }
}
