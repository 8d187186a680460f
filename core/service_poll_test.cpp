#include <gtest/gtest.h>

#include <cstring>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/video.h"

namespace {

using program::at_seconds;

constexpr pc::Clocks TICK = 65536;  // input clocks between BIOS ticks

class ServicePoll : public ::testing::Test {
 protected:
  program::Program run{"", ""};
  radio::TestAir air;
  void SetUp() override {
    run.attach(&air);
    program::start_modules();
    Settings.txdelay = 2;  // short bursts
    settings_replace_text(Settings.btext, strdup("beacon"));
    pc::set_time_limit(at_seconds(3600));
  }
  // Lets time pass without a service pass until the tick count reaches t.
  static void wait_for_tick(std::uint32_t t) {
    while (read_ticks() < t) pc::stall(TICK / 16);
  }
  static void queue_frame() { beacon_send(); }
  std::size_t bursts() const {
    std::size_t n = 0;
    for (const auto& tr : air.transitions())
      if (tr.line == radio::TestAir::Line::Ptt && tr.level) ++n;
    return n;
  }
};

TEST_F(ServicePoll, StoppedTimersNeverFire) {
  Link.t1_deadline = Link.t3_deadline = beacon_deadline = 0;
  persist_threshold = 0;  // no burst either
  for (int i = 0; i < 2000; ++i) {
    service_poll();
    pc::stall(TICK / 8);
  }
  EXPECT_EQ(Link.t1_deadline, 0u);
  EXPECT_EQ(tx_queue_bytes(), 0);  // no beacon queued
  EXPECT_EQ(bursts(), 0u);
}

TEST_F(ServicePoll, TimersFireWhenTheirTickComesAndTheSlotLastsThroughIt) {
  persist_threshold = 0;  // every draw fails, so the slot is re-armed
  std::uint32_t t = read_ticks() + 5;
  wait_for_tick(t);
  // Not yet due, due now: only the due ones fire.
  Link.t1_deadline = t + 1;
  Link.t3_deadline = t;
  beacon_deadline = t + 1;
  slot_deadline = t;
  service_poll();
  ASSERT_EQ(read_ticks(), t);
  EXPECT_EQ(Link.t1_deadline, t + 1);
  EXPECT_EQ(Link.t3_deadline, 0u);
  EXPECT_EQ(beacon_deadline, t + 1);
  EXPECT_EQ(slot_deadline, t);  // now == slot: still waiting, no draw
  EXPECT_EQ(tx_queue_bytes(), 0);

  wait_for_tick(t + 1);
  service_poll();
  EXPECT_EQ(Link.t1_deadline, 0u);
  EXPECT_EQ(beacon_deadline, 0u);       // sent and re-armed with no interval
  EXPECT_GT(tx_queue_bytes(), 0);       // the beacon waits in the queue
  EXPECT_EQ(slot_deadline, t + 1 + 2);  // the draw failed: two ticks to wait
}

TEST_F(ServicePoll, AFailedDrawWaitsUntilTheTickAfterNowPlusTwo) {
  queue_frame();
  persist_threshold = 0;
  std::uint32_t t = read_ticks() + 2;
  wait_for_tick(t);
  service_poll();
  ASSERT_EQ(slot_deadline, t + 2);
  persist_threshold = 32767;  // from now on (almost) every draw starts a burst
  for (std::uint32_t tick : {t, t + 1, t + 2}) {
    wait_for_tick(tick);
    for (int i = 0; i < 50; ++i) service_poll();
    EXPECT_EQ(bursts(), 0u) << "tick " << tick - t;
  }
  wait_for_tick(t + 3);
  service_poll();
  EXPECT_EQ(bursts(), 1u);
  EXPECT_EQ(slot_deadline, 0u);
  EXPECT_EQ(tx_queue_bytes(), 0);
}

TEST_F(ServicePoll, CarrierKeepsThePassReceivingAndCancelsTheSlotWait) {
  queue_frame();
  persist_threshold = 32767;
  std::uint32_t now = read_ticks();
  slot_deadline = now + 1000;  // a long wait that the carrier ends
  Link.t1_deadline = now;      // due, but not looked at while carrier lasts
  beacon_deadline = now;
  double start = program::seconds_now();
  air.set_carrier(at_seconds(start + 0.5), true);
  air.set_carrier(at_seconds(start + 3.5), false);
  std::uint32_t t1_during = 0, beacon_during = 0;
  run.at(start + 3.0, [&] {
    t1_during = Link.t1_deadline;
    beacon_during = beacon_deadline;
  });
  wait_for_tick(now + 12);  // carrier is on when the pass begins
  service_poll();
  EXPECT_GE(program::seconds_now(), start + 3.5);
  EXPECT_EQ(t1_during, now);
  EXPECT_EQ(beacon_during, now);
  for (const auto& tr : air.transitions()) EXPECT_GE(tr.t, at_seconds(start + 3.5));
  // After the carrier the same pass fires the timers and draws at once.
  EXPECT_EQ(Link.t1_deadline, 0u);
  EXPECT_EQ(beacon_deadline, 0u);
  EXPECT_EQ(bursts(), 1u);
}

TEST_F(ServicePoll, EndlessCarrierEndsThePassAfterTheReceiverGivesUp) {
  air.set_carrier(0, true);
  pc::set_time_limit(at_seconds(100));  // a pass that never ends halts here
  service_poll();
  EXPECT_EQ(rx_cut_off, 1);
  double first = program::seconds_now();
  EXPECT_LT(first, 60.0);
  service_poll();
  EXPECT_LT(program::seconds_now(), 2 * first + 1.0);  // each pass returns
}

// A pass that the receiver's cut-off ends sends nothing into the channel
// that is still busy and looks at no timer; the carrier's end lets both go.
TEST_F(ServicePoll, APassEndedByTheCutOffDoesNotTransmit) {
  queue_frame();
  persist_threshold = 32767;  // every draw would start a burst
  const std::uint32_t now = read_ticks();
  Link.t1_deadline = now;
  const double start = program::seconds_now();
  air.set_carrier(0, true);
  air.set_carrier(at_seconds(start + 9.0), false);
  service_poll();
  EXPECT_EQ(rx_cut_off, 1);
  EXPECT_NEAR(program::seconds_now() - start, 4.0, 0.1);
  EXPECT_EQ(bursts(), 0u);
  EXPECT_EQ(Link.t1_deadline, now);
  service_poll();  // carrier still there: another 4 s
  EXPECT_EQ(bursts(), 0u);
  wait_for_tick(read_ticks() + 20);
  service_poll();
  EXPECT_EQ(Link.t1_deadline, 0u);
  EXPECT_EQ(bursts(), 1u);
}

TEST_F(ServicePoll, AboutThirtySevenPercentOfDrawsStartABurst) {
  // Every pass draws (the slot is cleared before it), with a frame queued.
  const int draws = 3000;
  int started = 0;
  for (int i = 0; i < draws; ++i) {
    if (tx_queue_bytes() == 0) queue_frame();
    std::uint32_t sent = tx_frames;
    slot_deadline = 0;
    service_poll();
    if (tx_frames != sent) {
      ++started;
      EXPECT_EQ(slot_deadline, 0u);
    } else {
      EXPECT_EQ(slot_deadline, read_ticks() + 2);
    }
  }
  double share = static_cast<double>(started) / draws;
  EXPECT_NEAR(share, 12000.0 / 32768.0, 0.035);  // four standard deviations
  EXPECT_EQ(bursts(), static_cast<std::size_t>(started));
}

TEST_F(ServicePoll, DeadlinesArmedBeforeMidnightExpireAfterIt) {
  persist_threshold = 0;
  pc::set_bios_ticks(0x1800B0 - 10);
  std::uint32_t armed = read_ticks();
  Link.t1_deadline = armed + 15;
  beacon_deadline = armed + 20;
  std::uint32_t t1_fired = 0, beacon_fired = 0;
  for (int i = 0; i < 20000 && (t1_fired == 0 || beacon_fired == 0); ++i) {
    service_poll();
    std::uint32_t now = read_ticks();
    if (t1_fired == 0 && Link.t1_deadline == 0) t1_fired = now;
    if (beacon_fired == 0 && beacon_deadline == 0) beacon_fired = now;
    pc::stall(TICK / 8);
  }
  EXPECT_EQ(t1_fired, armed + 15);
  EXPECT_EQ(beacon_fired, armed + 20);
  EXPECT_LT(pc::bios_ticks(), 20u);  // the BIOS count itself started again at 0
}

}  // namespace
