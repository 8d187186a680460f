// The whole road through the software modem, both ways, against the tests'
// own HDLC coder: frames queued for a burst come out of the air as the
// reference decodes them, and frames the reference puts on the air (with
// and without timing jitter) come out of the receiver unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/vek.h"
#include "modem/modem_fixture.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/pc.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/sweep.h"
#include "ui/keyboard.h"

namespace {

using hdlc_ref::Bytes;

constexpr int kShards = 8;
constexpr int kMaxLength = 400;  // L, FCS included

// The lengths 2..400 of one shard, each with random bytes (every byte
// value occurs many times over the whole range).
std::vector<Bytes> shard_frames(int shard, unsigned seed) {
  std::mt19937 rng(seed + static_cast<unsigned>(shard));
  std::vector<Bytes> frames;
  for (int length = 2 + shard; length <= kMaxLength; length += kShards) {
    Bytes body(static_cast<std::size_t>(length - 2));
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    frames.push_back(hdlc_ref::with_fcs(body));
  }
  return frames;
}

class RoadTest : public modem_test::ModemTest {
 protected:
  void SetUp() override {
    ModemTest::SetUp();
    rx_buffers_init();
    tx_queue_reset();
    heard_init();
  }
};

class TxRoad : public RoadTest, public testing::WithParamInterface<int> {};

TEST_P(TxRoad, QueuedFramesComeOutAsTheReferenceDecodesThem) {
  Settings.txdelay = 4;
  const auto frames = shard_frames(GetParam(), 11);
  for (std::size_t first = 0; first < frames.size(); first += TX_QUEUE_SIZE) {
    const std::size_t n = std::min<std::size_t>(TX_QUEUE_SIZE, frames.size() - first);
    for (std::size_t i = first; i < first + n; ++i) {
      Bytes garbage_fcs = frames[i];
      garbage_fcs[garbage_fcs.size() - 1] ^= 0x5A;  // the queue writes the FCS
      ASSERT_EQ(tx_queue_frame(modem_test::heap_frame(garbage_fcs)), 1);
    }
    tx_flush();
    const auto edges = air().burst_txd_edges();
    const auto got = hdlc_ref::decode_edges(edges);
    EXPECT_EQ(got.frames, std::vector<Bytes>(frames.begin() + first, frames.begin() + first + n));
    EXPECT_EQ(got.flags, 4 + 2 * static_cast<int>(n));
    EXPECT_EQ(got.odd_frames + got.aborts, 0);
    EXPECT_LE(hdlc_ref::max_grid_error(edges), 8.0);
    const std::size_t bits =
        hdlc_ref::burst_bits({frames.begin() + first, frames.begin() + first + n}, {4, 2, 2}).size();
    EXPECT_EQ(tx_bit_times, std::min<std::size_t>(bits, 0xFFFF));  // a long burst saturates the 16-bit count
    air().clear_transitions();
  }
}

std::vector<int> all_shards() {
  std::vector<int> shards;
  for (int shard = 0; shard < kShards; ++shard) shards.push_back(shard);
  return shards;
}

// A test run takes the shards of the shortest (2) and the longest length.
INSTANTIATE_TEST_SUITE_P(Lengths, TxRoad, testing::ValuesIn(sweep::cases(all_shards(), {0, 6})),
                         [](const testing::TestParamInfo<int>& p) { return std::to_string(p.param); });

// (shard, jitter in % of a bit)
class RxRoad : public RoadTest, public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(RxRoad, ReferenceFramesReceivedUnchanged) {
  const auto [shard, jitter_percent] = GetParam();
  const auto frames = shard_frames(shard, 77);
  std::mt19937 rng(static_cast<unsigned>(shard * 100 + jitter_percent));
  const std::uint32_t good_before = rx_good;
  // Receptions of at most 19 frames and well under the 20 s cut-off.
  constexpr std::size_t kPerReception = 19;
  constexpr std::size_t kBitsPerReception = 18000;
  for (std::size_t first = 0, n = 0; first < frames.size(); first += n) {
    std::size_t bits = 0;
    for (n = 0; first + n < frames.size() && n < kPerReception; ++n) {
      bits += 8 * frames[first + n].size() * 6 / 5 + 16;
      if (n > 0 && bits > kBitsPerReception) break;
    }
    const std::vector<Bytes> sent(frames.begin() + first, frames.begin() + first + n);
    const pc::Clocks start = pc::now() + 20000;
    auto edges = hdlc_ref::encode_burst(sent, start, {8, 1, 2});
    edges = hdlc_ref::jitter(edges, jitter_percent / 100.0, rng);
    air().play_burst(edges, 5000, 3000);
    while (carrier_detect() == 0) {
    }
    ASSERT_EQ(rx_collect(), static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(modem_test::frame_bytes(rx_buffer(static_cast<int>(i))), sent[i]) << "length " << sent[i].size();
    }
    rx_process();
  }
  EXPECT_EQ(rx_good - good_before, frames.size());
  EXPECT_EQ(rx_checksum_errors + rx_framing_errors + rx_buffer_overflows + rx_queue_overflows, 0u);
}

std::vector<std::tuple<int, int>> all_shards_and_jitters() {
  std::vector<std::tuple<int, int>> cases;
  for (int shard : all_shards())
    for (int jitter : {0, 20}) cases.emplace_back(shard, jitter);
  return cases;
}

// A test run: the shortest length without jitter, the longest with it.
INSTANTIATE_TEST_SUITE_P(LengthsAndJitter, RxRoad, testing::ValuesIn(sweep::cases(all_shards_and_jitters(), {0, 13})),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& p) {
                           return std::to_string(std::get<0>(p.param)) + "_" + std::to_string(std::get<1>(p.param));
                         });

// A frame that fails the check reaches the link layer only while bad
// frames are shown; then it is handled as a good one (the heard list).
TEST_F(RoadTest, BadFrameHandedOnOnlyWhileShown) {
  const Bytes frame = ax25_ref::encode(ax25_ref::command("DL1ABC", "CQ", 0x03, "hello"));
  Bytes bad = frame;
  bad[bad.size() - 2] ^= 0xFF;
  struct Case {
    Bytes sent;
    std::int16_t show;
    int heard;
    int tildes;
  };
  const Case cases[] = {{frame, 0, 1, 0}, {bad, 0, 0, 0}, {bad, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "good " << (c.sent == frame) << " show " << c.show);
    SetUp();
    show_bad_frames = c.show;
    air().play_burst(hdlc_ref::encode_burst({c.sent}, 20000), 5000, 3000);
    while (carrier_detect() == 0) {
    }
    ASSERT_EQ(rx_collect(), 1);
    rx_process();
    EXPECT_EQ(heard_count, c.heard);
    const std::string screen = pc::screen_text();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '~'), c.tildes);
    if (c.heard == 1) {
      EXPECT_NE(screen.find("DL1ABC"), std::string::npos) << screen;
    }
  }
}

}  // namespace
