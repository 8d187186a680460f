// The frame modems' HDLC line against the tests' own coder: what the
// program's transmitter would put on the line comes out as the frames it
// carried, and the bursts made for the receiver decode to the frames given.
#include "radio/frames/hdlc_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/hdlc_ref.h"

namespace {

using hdlc_ref::Bytes;

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The burst's transitions fed to the deframer as the data-port writes of
// a keyed transmitter; returns the deframer after key-down.
radio::HdlcDeframer hear(const hdlc_ref::Edges& edges, pc::Clocks key_up) {
  radio::HdlcDeframer d;
  // Keys up with the level unchanged, so the first entry of edges is the first transition the
  // deframer sees, which it takes as a 0 bit.
  radio::deframer_line(d, key_up, false, true);
  bool txd = false;
  for (pc::Clocks e : edges) {
    txd = !txd;
    radio::deframer_line(d, e, txd, true);
  }
  // The line is still keyed here; a caller that wants the key-down writes it itself. By now done
  // holds the good frames whose closing flag was seen.
  return d;
}

TEST(HdlcLine, FcsOfTheCheckString) {
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The well-known check value of CRC-16/X-25 for these nine digits; on the line it goes out as
  // 6E, then 90.
  EXPECT_EQ(radio::hdlc_fcs(digits.data(), digits.size()), 0x906E);
  EXPECT_EQ(radio::hdlc_with_fcs(digits), hdlc_ref::with_fcs(digits));
}

struct DeframeCase {
  const char* name;
  std::vector<Bytes> frames;  // without FCS
  int lead;
  double bit_clocks;
};

TEST(HdlcLine, TheProgramsBurstsComeOutAsTheirFrames) {
  std::mt19937 rng(12);
  // Bytes of FF need a 0 stuffed after every five 1 bits, 7E bytes would pass for flags if the
  // stuffing were missed, and zeros change the level at every bit. The largest frame has 398 bytes
  // and its FCS, exactly the 400 of kHdlcMaxFrame, which data_bit still takes.
  std::vector<DeframeCase> cases = {
      {"all ones", {Bytes(40, 0xFF)}, 50, hdlc_ref::kGridBitClocks},
      {"flag bytes inside",
       {Bytes{0x7E, 0x7E, 0x00, 0x7E, 0xC0, 0xDB, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E}},
       2,
       hdlc_ref::kGridBitClocks},
      {"zeros", {Bytes(20, 0x00)}, 3, hdlc_ref::kBitClocks},
      {"three frames, exact rate",
       {random_bytes(rng, 17), random_bytes(rng, 100), random_bytes(rng, 300)},
       33,
       hdlc_ref::kBitClocks},
      {"largest frame", {random_bytes(rng, radio::kHdlcMaxFrame - 2)}, 10, hdlc_ref::kGridBitClocks},
  };
  for (int i = 0; i < 30; ++i) {
    cases.push_back({"random",
                     {random_bytes(rng, 15 + rng() % 240)},
                     static_cast<int>(2 + rng() % 60),
                     i % 2 ? hdlc_ref::kBitClocks : hdlc_ref::kGridBitClocks});
  }
  for (const DeframeCase& c : cases) {
    std::vector<Bytes> sent;
    for (const Bytes& f : c.frames) sent.push_back(hdlc_ref::with_fcs(f));
    // As the program sends: txdelay flags, each frame followed by two.
    const hdlc_ref::BurstShape shape{c.lead, 2, 2};
    const pc::Clocks start = 1000000;
    const radio::HdlcDeframer d = hear(hdlc_ref::encode_burst(sent, start + 994, shape, c.bit_clocks), start);
    EXPECT_EQ(d.done, sent) << c.name;
    EXPECT_EQ(d.lead_flags, c.lead) << c.name;
    // The second of two flags in a row closes nothing: its opening 0 leaves one bit in acc but no
    // byte in current, so flag_seen counts no bad frame.
    EXPECT_EQ(d.bad_fcs + d.bad_shape, 0u) << c.name;
  }
}

TEST(HdlcLine, DamagedFramesAreNotHandedOn) {
  const Bytes good =
      hdlc_ref::with_fcs(Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O'});
  Bytes bad = good;
  bad[3] ^= 0x10;
  struct Case {
    const char* name;
    hdlc_ref::Bits bits;
    std::vector<Bytes> want;
    std::uint32_t bad_fcs, bad_shape;
  };
  auto bits_of = [](const std::vector<std::function<void(hdlc_ref::Bits&)>>& parts) {
    hdlc_ref::Bits b;
    for (const auto& p : parts) p(b);
    return b;
  };
  using hdlc_ref::put_flags;
  using hdlc_ref::put_frame;
  using hdlc_ref::put_ones;
  // An abort raises no counter: the seventh 1 bit just makes the deframer hunt. After the stray
  // bit the flag finds 2 bits in acc where a frame of whole bytes leaves 1, so bad_shape rises
  // though the FCS would check. An FCS alone has 2 bytes, below the 3 that flag_seen asks for.
  // Key-down before the closing flag discards the frame without a count.
  const std::vector<Case> cases = {
      {"bad FCS between good ones",
       bits_of({[&](auto& b) { put_flags(b, 4); }, [&](auto& b) { put_frame(b, good); },
                [&](auto& b) { put_flags(b, 2); }, [&](auto& b) { put_frame(b, bad); },
                [&](auto& b) { put_flags(b, 2); }, [&](auto& b) { put_frame(b, good); },
                [&](auto& b) { put_flags(b, 2); }}),
       {good, good},
       1,
       0},
      {"aborted frame, then a good one",
       bits_of({[&](auto& b) { put_flags(b, 4); },
                [&](auto& b) { put_frame(b, Bytes(good.begin(), good.begin() + 8)); }, [&](auto& b) { put_ones(b, 9); },
                [&](auto& b) { put_flags(b, 2); }, [&](auto& b) { put_frame(b, good); },
                [&](auto& b) { put_flags(b, 2); }}),
       {good},
       0,
       0},
      {"a stray bit before the flag",
       bits_of({[&](auto& b) { put_flags(b, 4); }, [&](auto& b) { put_frame(b, good); },
                [&](auto& b) { b.push_back(false); }, [&](auto& b) { put_flags(b, 2); }}),
       {},
       0,
       1},
      // The shortest frame is one byte and its FCS: an FCS alone is no frame,
      // though it checks (the FCS of nothing is 0000).
      {"an FCS alone, then the shortest frame",
       bits_of({[&](auto& b) { put_flags(b, 4); }, [&](auto& b) { put_frame(b, hdlc_ref::with_fcs(Bytes{})); },
                [&](auto& b) { put_flags(b, 2); }, [&](auto& b) { put_frame(b, hdlc_ref::with_fcs(Bytes{'A'})); },
                [&](auto& b) { put_flags(b, 2); }}),
       {hdlc_ref::with_fcs(Bytes{'A'})},
       0,
       1},
      {"cut off by key-down",
       bits_of({[&](auto& b) { put_flags(b, 4); }, [&](auto& b) { put_frame(b, good); }}),
       {},
       0,
       0},
  };
  for (const Case& c : cases) {
    radio::HdlcDeframer d = hear(hdlc_ref::nrzi_edges(c.bits, 50000), 49000);
    // Key-down about one bit time after the last bit, at the level the line already has. The good
    // frames must outlast it, since done is emptied only by the next key-up.
    radio::deframer_line(d, 50000 + 994 * (c.bits.size() + 1), d.txd, false);
    EXPECT_EQ(d.done, c.want) << c.name;
    EXPECT_EQ(d.bad_fcs, c.bad_fcs) << c.name;
    EXPECT_EQ(d.bad_shape, c.bad_shape) << c.name;
  }
}

TEST(HdlcLine, AFrameOverTheLimitIsDropped) {
  std::mt19937 rng(5);
  // 399 bytes and the FCS make 401, one over kHdlcMaxFrame. The deframer drops the frame at its
  // last byte and ignores the line up to the next flag, so it counts once and small is still
  // taken.
  const Bytes big = hdlc_ref::with_fcs(random_bytes(rng, radio::kHdlcMaxFrame - 1));
  const Bytes small = hdlc_ref::with_fcs(random_bytes(rng, 20));
  const radio::HdlcDeframer d = hear(hdlc_ref::encode_burst({big, small}, 10000, {4, 2, 2}), 9000);
  EXPECT_EQ(d.done, std::vector<Bytes>{small});
  EXPECT_EQ(d.bad_shape, 1u);
}

TEST(HdlcLine, BurstsDecodeToTheFramesGiven) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<radio::Frame> frames;
    const int n = 1 + round % 8;
    // Lengths run from 15 to 398 bytes, so that with the FCS no frame is over the 400 the receiver
    // takes.
    for (int i = 0; i < n; ++i) frames.push_back(random_bytes(rng, 15 + rng() % (radio::kHdlcMaxFrame - 16)));
    if (round == 0) frames = {Bytes(30, 0xFF), Bytes(30, 0x7E)};
    const radio::HdlcBurst b = radio::burst_make(frames);
    const pc::Clocks anchor = 123456789;
    hdlc_ref::Edges edges;
    for (pc::Clocks e : b.edges) edges.push_back(anchor + e);
    ASSERT_FALSE(edges.empty());
    // The last edge is the closing flag's final 0; length lies two bit times after it.
    EXPECT_GT(anchor + b.length, edges.back());
    const hdlc_ref::Deframed got = hdlc_ref::decode_edges(edges, hdlc_ref::kBitClocks);
    std::vector<Bytes> want;
    for (const auto& f : frames) want.push_back(hdlc_ref::with_fcs(f));
    EXPECT_EQ(got.good_frames(), want) << "round " << round;
    // good_frames gives only those that pass their check, so the bare count shows that the decoder
    // met no broken frame besides.
    EXPECT_EQ(got.frames.size(), want.size());
    // The edges sit on the 1200 bit/s grid from the first one.
    EXPECT_LT(hdlc_ref::max_grid_error(edges, hdlc_ref::kBitClocks), 1.0);
    // Counting edges from anywhere gives the same answer as from the start.
    const std::size_t mid = b.edges.size() / 2;
    // An edge exactly at dt counts as passed, hence mid + 1; one clock earlier it does not, hence
    // mid. The hint at the end of the list lies past dt, which makes the function search afresh,
    // as it must when PC time steps back.
    EXPECT_EQ(radio::burst_edges_until(b, b.edges[mid], 0), mid + 1);
    EXPECT_EQ(radio::burst_edges_until(b, b.edges[mid], b.edges.size()), mid + 1);
    EXPECT_EQ(radio::burst_edges_until(b, b.edges[mid] - 1, mid), mid);
  }
}

}  // namespace
