// The frame check sequence against the reference coder's bit-wise CRC.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "modem/modem_fixture.h"
#include "modem/raw_frame.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FcsTest, ChecksAndWritesTheFcs) {
  struct Case {
    const char* name;
    Bytes frame;
    int result;
    Bytes after;
  };
  const Case cases[] = {
      {"check digits, good", text("123456789") + Bytes{0x6E, 0x90}, 1, text("123456789") + Bytes{0x6E, 0x90}},
      {"check digits, garbage", text("123456789") + Bytes{0x12, 0x34}, 0, text("123456789") + Bytes{0x6E, 0x90}},
      {"bytes swapped", text("123456789") + Bytes{0x90, 0x6E}, 0, text("123456789") + Bytes{0x6E, 0x90}},
      {"no bytes: FCS 0x0000", {0x00, 0x00}, 1, {0x00, 0x00}},
      {"no bytes, garbage", {0xFF, 0xFF}, 0, {0x00, 0x00}},
      {"one byte: no FCS, untouched", {0x6E}, 0, {0x6E}},
      {"empty", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Placed against an unreadable page: a read past the end faults.
    ax25_ref::GuardedBytes image(ax25_ref::raw_image(c.frame), 2);
    auto* frame = reinterpret_cast<RawFrame*>(image.data());
    // The receiver's look at a frame gives the same answer and changes nothing.
    EXPECT_EQ(fcs_good(frame), c.result);
    EXPECT_EQ(modem_test::frame_bytes(frame), c.frame);
    EXPECT_EQ(fcs_check(frame), c.result);
    EXPECT_EQ(modem_test::frame_bytes(frame), c.after);
  }
}

TEST(FcsTest, SecondCheckPasses) {
  RawFrame* frame = modem_test::heap_frame(text("a frame to be sent") + Bytes{0, 0});
  EXPECT_EQ(fcs_check(frame), 0);
  EXPECT_EQ(fcs_check(frame), 1);
  std::free(frame);
}

TEST(FcsTest, AgreesWithTheBitwiseCrcOnRandomFrames) {
  std::mt19937 rng(42);
  for (int i = 0; i < 2000; ++i) {
    Bytes body(rng() % 401);
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    const Bytes good = hdlc_ref::with_fcs(body);
    RawFrame* frame = modem_test::heap_frame(body + Bytes{0, 0});
    const int zero_fcs = good[body.size()] == 0 && good[body.size() + 1] == 0 ? 1 : 0;
    EXPECT_EQ(fcs_check(frame), zero_fcs);
    EXPECT_EQ(modem_test::frame_bytes(frame), good);
    // One bit flipped anywhere: the check fails.
    const std::size_t bit = rng() % (8 * good.size());
    frame->bytes()[bit / 8] = static_cast<std::uint8_t>(frame->bytes()[bit / 8] ^ (1u << (bit % 8)));
    EXPECT_EQ(fcs_check(frame), 0);
    std::free(frame);
  }
}

}  // namespace
