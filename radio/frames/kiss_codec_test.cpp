// KISS framing against the tests' own coder, and broken streams survived.
#include "radio/frames/kiss_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/kiss_ref.h"

namespace {

using kiss_ref::Bytes;

// Checks the KISS codec in both directions against an independent coder in kiss_ref. Encoded
// frames must match the reference byte for byte and split back into the command byte and payload.
// The rounding of flag counts to TXDELAY units is tested at its edges. The decoder is then fed
// damaged streams, where both the frames delivered and the error count must match.
TEST(KissCodec, FramesOutAreWhatTheReferenceReads) {
  std::mt19937 rng(3);
  // Payloads made of the two bytes that need escaping: 300 times 0xC0 doubles to 600 bytes on the
  // wire, while 0xDC and 0xDD pass unchanged when no FESC precedes them.
  std::vector<Bytes> payloads = {Bytes{0xC0}, Bytes{0xDB}, Bytes{0xDB, 0xDC, 0xC0, 0xDD}, Bytes(300, 0xC0)};
  for (int i = 0; i < 20; ++i) {
    Bytes p(1 + rng() % 398);
    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    payloads.push_back(p);
  }
  for (const Bytes& p : payloads) {
    const Bytes ours = radio::kiss_encode(radio::kKissData, p);
    EXPECT_EQ(ours, kiss_ref::frame(0x00, p));
    const kiss_ref::Split s = kiss_ref::split(ours);
    ASSERT_EQ(s.frames.size(), 1u);
    Bytes want{0x00};
    want.insert(want.end(), p.begin(), p.end());
    EXPECT_EQ(s.frames[0], want);
  }
}

TEST(KissCodec, TxDelayInTensOfMilliseconds) {
  struct Case {
    int flags;
    int units;
  };
  // flags x 6.67 ms, rounded to 10 ms
  const Case cases[] = {{-1, 0},  {0, 0},   {2, 1},     {3, 2},     {15, 10},
                        {50, 33}, {51, 34}, {382, 255}, {383, 255}, {1000, 255}};
  // The sum is (flags x 2 + 1) / 3 in whole numbers: 50 gives 101 / 3 = 33, 51 gives 103 / 3 = 34,
  // and 1000 gives 667, held at 255.
  for (const Case& c : cases) EXPECT_EQ(radio::kiss_txdelay_units(c.flags), c.units) << c.flags;
}

TEST(KissCodec, BrokenStreamsAreSurvived) {
  const Bytes a(20, 'a'), b(30, 'b');
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes fa = kiss_ref::frame(0x00, a), fb = kiss_ref::frame(0x00, b);
  Bytes over = kiss_ref::frame(0x00, Bytes(radio::kHdlcMaxFrame - 1, 'x'));  // one byte too many
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> want;
    std::uint64_t errors;
  };
  // A fault counts once however many bytes it spans: the four junk bytes make one error, as do all
  // bytes skipped after a lone FESC. A frame with no closing FEND is neither delivered nor
  // counted.
  const std::vector<Case> cases = {
      {"clean", cat({fa, fb}), {a, b}, 0},
      {"shared FENDs and padding",
       cat({Bytes{0xC0, 0xC0, 0xC0, 0x00}, a, Bytes{0xC0, 0x00}, b, Bytes{0xC0, 0xC0}}),
       {a, b},
       0},
      {"junk before the first frame", cat({Bytes{'j', 'u', 'n', 'k'}, fa}), {a}, 1},
      {"lone FESC", cat({Bytes{0xC0, 0x00, 'x', 0xDB, 'y', 'z', 0xC0}, fb}), {b}, 1},
      {"FESC before FEND", cat({Bytes{0xC0, 0x00, 'x', 0xDB, 0xC0}, fa}), {a}, 1},
      {"over-long frame", cat({over, fa}), {a}, 1},
      {"largest frame",
       kiss_ref::frame(0x00, Bytes(radio::kHdlcMaxFrame - 2, 'y')),
       {Bytes(radio::kHdlcMaxFrame - 2, 'y')},
       0},
      {"another port and a command", cat({kiss_ref::frame(0x10, a), kiss_ref::frame(0x06, Bytes{1}), fb}), {b}, 2},
      {"empty data frame", cat({Bytes{0xC0, 0x00, 0xC0}, fa}), {a}, 1},
      {"unfinished at the end", cat({fa, Bytes{0xC0, 0x00, 'p'}}), {a}, 0},
  };
  for (const Case& c : cases) {
    // Whole, and a byte at a time: the decoder keeps its state across reads.
    for (int split = 0; split < 2; ++split) {
      radio::KissDecoder d;
      std::vector<Bytes> got;
      auto take = [&](radio::Frame& f) { got.push_back(f); };
      if (split == 0) {
        radio::kiss_feed(d, c.stream.data(), c.stream.size(), take);
      } else {
        for (std::uint8_t byte : c.stream) radio::kiss_feed(d, &byte, 1, take);
      }
      EXPECT_EQ(got, c.want) << c.name;
      EXPECT_EQ(d.errors, c.errors) << c.name;
    }
  }
}

}  // namespace
