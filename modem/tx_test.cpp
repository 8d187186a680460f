// The transmitter against the test air: every transition of the burst, as
// the tests' own HDLC coder reads it.
#include "modem/tx.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "modem/modem_fixture.h"
#include "modem/modem_lines.h"
#include "pc/pc.h"
#include "tests/support/hdlc_ref.h"

namespace {

using hdlc_ref::Bytes;
using modem_test::heap_frame;
using radio::TestAir;

constexpr pc::Clocks kForever = std::numeric_limits<pc::Clocks>::max();
constexpr double kLateness = 8;  // clocks: a toggle is late by up to a wait iteration and the port write

class TxTest : public modem_test::ModemTest {
 protected:
  std::vector<pc::Clocks> txd_edges() const { return air().txd_edges(0, kForever); }
};

Bytes payload(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Room for the FCS, which the queue writes.
RawFrame* frame_to_send(const Bytes& body) {
  Bytes bytes = body;
  bytes.push_back(0);
  bytes.push_back(0);
  return heap_frame(bytes);
}

struct BitsCase {
  const char* name;
  Bytes bytes;               // sent as they are (FCS not written)
  std::vector<int> between;  // intervals in bit times between the two flags' last edges
};

// A flag, the bytes, a flag: the intervals between transitions.
TEST_F(TxTest, FrameBitsAreStuffedAndNrziCoded) {
  const std::vector<BitsCase> cases = {
      {"all ones: a stuffed 0 every 6 bit times", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {6, 6, 6, 6, 6, 6, 6, 6, 1, 7}},
      {"last byte 0xF8: stuffed 0 before the flag", {0xF8}, {1, 1, 1, 6, 1, 7}},
      {"0x7E after a 0 bit is 0 1 1 1 1 1 0 1 0", {0x00, 0x7E}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 2, 1, 7}},
      {"four trailing ones go into the flag's first wait", {0xF0}, {1, 1, 1, 1, 5, 7}},
      {"four leading ones", {0x0F}, {5, 1, 1, 1, 1, 7}},
  };
  for (const BitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    reboot();
    RawFrame* frame = heap_frame(c.bytes);
    std::uint16_t t = pit_read();
    t = tx_flags(t, 1);
    t = tx_frame_bits(t, frame);
    tx_flags(t, 1);
    std::free(frame);

    const auto edges = txd_edges();
    std::vector<int> expected = {7};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    EXPECT_EQ(hdlc_ref::interval_bits(edges), expected);
    // The same as the reference coder makes of it.
    hdlc_ref::Bits ref;
    hdlc_ref::put_flags(ref, 1);
    hdlc_ref::put_frame(ref, c.bytes);
    hdlc_ref::put_flags(ref, 1);
    EXPECT_EQ(hdlc_ref::interval_bits(hdlc_ref::nrzi_edges(ref, 0, hdlc_ref::kGridBitClocks)), expected);
    EXPECT_LE(hdlc_ref::max_grid_error(edges), kLateness);
  }
}

TEST_F(TxTest, SmallestTxdelayBurstIsTwoFlagsFrameTwoFlags) {
  Settings.txdelay = 2;
  const std::uint32_t frames_before = tx_frames;
  const Bytes body = payload(16, 1);
  ASSERT_EQ(tx_queue_frame(frame_to_send(body)), 1);
  tx_flush();

  const auto& tr = air().transitions();
  ASSERT_GE(tr.size(), 3u);
  EXPECT_EQ(tr.front().line, TestAir::Line::Ptt);
  EXPECT_TRUE(tr.front().level);
  EXPECT_EQ(tr.back().line, TestAir::Line::Ptt);
  EXPECT_FALSE(tr.back().level);

  const auto edges = air().burst_txd_edges();
  const auto got = hdlc_ref::decode_edges(edges);
  EXPECT_EQ(got.flags, 4);
  ASSERT_EQ(got.frames.size(), 1u);
  EXPECT_EQ(got.frames[0], hdlc_ref::with_fcs(body));
  EXPECT_EQ(got.odd_frames + got.aborts, 0);
  const auto iv = hdlc_ref::interval_bits(edges);
  ASSERT_GE(iv.size(), 6u);
  EXPECT_EQ(std::vector<int>(iv.begin(), iv.begin() + 3), (std::vector<int>{7, 1, 7}));
  EXPECT_EQ(std::vector<int>(iv.end() - 3, iv.end()), (std::vector<int>{7, 1, 7}));
  EXPECT_EQ(tx_bit_times, hdlc_ref::burst_bits({got.frames[0]}, {2, 2, 2}).size());
  EXPECT_EQ(tx_frames - frames_before, 1u);
}

TEST_F(TxTest, PttKeyedBeforeFirstFlagAndUnkeyedRightAfterLastTransition) {
  ASSERT_EQ(tx_queue_frame(frame_to_send(payload(20, 2))), 1);
  std::vector<int> interrupts_at_txd;
  air().on_output([&](const TestAir::Transition& t) {
    if (t.line == TestAir::Line::Txd) interrupts_at_txd.push_back(pc::interrupts_enabled() ? 1 : 0);
  });
  tx_flush();
  const auto& tr = air().transitions();
  ASSERT_GE(tr.size(), 4u);
  const pc::Clocks first_txd = tr[1].t, last_txd = tr[tr.size() - 2].t;
  EXPECT_EQ(tr[1].line, TestAir::Line::Txd);
  EXPECT_LT(tr.front().t, first_txd);
  // The burst starts one bit time after its counter reading.
  EXPECT_NEAR(static_cast<double>(first_txd - tr.front().t), hdlc_ref::kGridBitClocks, 2 * kLateness);
  EXPECT_LE(tr.back().t - last_txd, 10u);
  // Interrupts are off for every transition, on again afterwards.
  EXPECT_EQ(interrupts_at_txd, std::vector<int>(interrupts_at_txd.size(), 0));
  EXPECT_TRUE(pc::interrupts_enabled());
  EXPECT_EQ(modem_test::cells(23, 74, 2), "  ");
}

TEST_F(TxTest, TxIndicatorShownWhileKeyed) {
  ASSERT_EQ(tx_queue_frame(frame_to_send(payload(20, 3))), 1);
  std::string while_keyed;
  air().on_output([&](const TestAir::Transition& t) {
    if (t.line == TestAir::Line::Txd && while_keyed.empty()) while_keyed = modem_test::cells(23, 74, 2);
  });
  tx_flush();
  EXPECT_EQ(while_keyed, "TX");
}

TEST_F(TxTest, FiftyFirstFrameRefusedAndFreedTheFiftySentInOrder) {
  Settings.txdelay = 2;
  std::vector<Bytes> bodies;
  for (unsigned i = 0; i < 51; ++i) bodies.push_back(payload(16 + i, 100 + i));
  auto queue_all = [&] {
    for (unsigned i = 0; i < 50; ++i) EXPECT_EQ(tx_queue_frame(frame_to_send(bodies[i])), 1) << i;
    EXPECT_EQ(tx_queue_frame(frame_to_send(bodies[50])), 0);
  };
  const std::uint32_t frames_before = tx_frames;
  // A first round lets the air's record grow to the size of this burst.
  queue_all();
  tx_flush();
  air().clear_transitions();
  const std::size_t heap_before = mallinfo2().uordblks;
  queue_all();
  tx_flush();
  EXPECT_EQ(mallinfo2().uordblks, heap_before);  // all 51 freed

  const auto got = hdlc_ref::decode_edges(air().burst_txd_edges());
  ASSERT_EQ(got.frames.size(), 50u);
  for (unsigned i = 0; i < 50; ++i) EXPECT_EQ(got.frames[i], hdlc_ref::with_fcs(bodies[i])) << i;
  EXPECT_EQ(tx_frames - frames_before, 100u);
  // One burst: PTT on once, off once.
  int ptt_changes = 0;
  for (const auto& t : air().transitions()) ptt_changes += t.line == TestAir::Line::Ptt ? 1 : 0;
  EXPECT_EQ(ptt_changes, 2);
}

TEST_F(TxTest, QueuedBytesCountLengthWordsUntilTheBurst) {
  tx_queue_reset();
  EXPECT_EQ(tx_queue_bytes(), 0);
  tx_queue_frame(frame_to_send(payload(18, 4)));  // L = 20
  tx_queue_frame(frame_to_send(payload(28, 5)));  // L = 30
  EXPECT_EQ(tx_queue_bytes(), 50);
  tx_flush();
  EXPECT_EQ(tx_queue_bytes(), 0);
  tx_flush();  // empty queue: nothing keyed
  EXPECT_EQ(air().transitions().back().line, TestAir::Line::Ptt);
  EXPECT_FALSE(air().ptt());
  std::size_t keyed = 0;
  for (const auto& t : air().transitions()) keyed += t.line == TestAir::Line::Ptt && t.level ? 1 : 0;
  EXPECT_EQ(keyed, 1u);
}

// 50 flags, 100 bytes, 2 flags; run once without and once with clockskew.
TEST_F(TxTest, BitTimesOfABurstAndTheTicksGivenBack) {
  const Bytes body = payload(98, 6);
  std::uint32_t ticks_gained[2];
  std::uint16_t bit_times[2];
  pc::Clocks elapsed = 0;
  for (int skew = 0; skew < 2; ++skew) {
    reboot();
    Settings.clockskew = static_cast<std::uint16_t>(skew);
    tx_queue_frame(frame_to_send(body));
    const std::uint32_t before = pc::bios_ticks();
    const pc::Clocks start = pc::now();
    tx_flush();
    elapsed = pc::now() - start;
    ticks_gained[skew] = pc::bios_ticks() - before;
    bit_times[skew] = tx_bit_times;
  }
  EXPECT_EQ(bit_times[0], bit_times[1]);
  EXPECT_GE(bit_times[1], 1216);
  EXPECT_EQ(bit_times[1], hdlc_ref::burst_bits({hdlc_ref::with_fcs(body)}, {50, 2, 2}).size());
  const std::uint32_t calls = ticks_gained[1] - ticks_gained[0];
  EXPECT_EQ(calls, bit_times[1] / 66u - 1u);
  EXPECT_GE(calls, 17u);
  // With the calls the clock is whole again (within the tick in progress).
  EXPECT_NEAR(static_cast<double>(ticks_gained[1]), static_cast<double>(elapsed) / 65536.0, 1.0);
  // Without, all but the one interrupt held pending were lost.
  EXPECT_EQ(ticks_gained[0], 1u);
}

// More than 32767 bit times: the clock is still made up in full.
TEST_F(TxTest, LongBurstGivesBackEveryTick) {
  Settings.clockskew = 1;
  std::vector<Bytes> frames;
  for (unsigned i = 0; i < 13; ++i) {
    frames.push_back(hdlc_ref::with_fcs(payload(398, 200 + i)));
    tx_queue_frame(frame_to_send(payload(398, 200 + i)));
  }
  const std::size_t bits = hdlc_ref::burst_bits(frames, {50, 2, 2}).size();
  ASSERT_GT(bits, 40000u);
  const std::uint32_t before = pc::bios_ticks();
  const pc::Clocks start = pc::now();
  tx_flush();
  const double elapsed_ticks = static_cast<double>(pc::now() - start) / 65536.0;
  const std::uint32_t gained = pc::bios_ticks() - before;
  // The one held pending, and one call per 66 bit times less one.
  EXPECT_EQ(gained, bits / 66);
  EXPECT_NEAR(static_cast<double>(gained), elapsed_ticks, 2.0);
  EXPECT_EQ(tx_bit_times, bits);
}

// A transition made late (the host did not run the PC meanwhile) does not
// move the ones after it.
TEST_F(TxTest, LateTransitionDoesNotMoveTheRest) {
  struct Case {
    std::size_t at;       // output change (0 is PTT on)
    pc::Clocks stall;     // clocks
    bool frame_survives;  // no transition was due while the PC stood still
  };
  for (const Case c : {Case{30, 500, true}, Case{200, 3000, false}}) {
    SCOPED_TRACE(c.at);
    reboot();
    air().stall_at_transition(c.at, c.stall);
    Settings.txdelay = 10;
    const Bytes body = payload(60, 7);
    tx_queue_frame(frame_to_send(body));
    tx_flush();
    const auto edges = air().burst_txd_edges();
    // Where each edge is due: the reference coder's grid from the first.
    const auto due = hdlc_ref::nrzi_edges(hdlc_ref::burst_bits({hdlc_ref::with_fcs(body)}, {10, 2, 2}), edges[0],
                                          hdlc_ref::kGridBitClocks);
    ASSERT_EQ(edges.size(), due.size());
    const pc::Clocks stall_end = edges[c.at - 1] + c.stall;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (due[i] < stall_end && due[i] > edges[c.at - 1]) continue;  // due while the PC stood still
      EXPECT_NEAR(static_cast<double>(edges[i]), static_cast<double>(due[i]), kLateness) << i;
      ++checked;
    }
    EXPECT_GT(checked, edges.size() - 5);
    EXPECT_EQ(hdlc_ref::decode_edges(edges).good_frames().size(), c.frame_survives ? 1u : 0u);
  }
}

}  // namespace
