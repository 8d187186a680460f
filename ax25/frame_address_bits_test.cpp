// Frames from the air whose call bytes carry bit 0 (the extension bit's
// place): the program may answer them, but what it sends has bit 0 clear
// in every address byte but the last, so that any receiver finds the end
// of the address field where it is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/peer.h"

namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/ax25/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
  const char* what;
  std::vector<std::uint8_t> frame;  // as heard, without FCS
};

std::vector<Case> cases() {
  auto sabm = ax25_ref::encode(ax25_ref::command("REMOTE", peer::kStation, 0x3F), false);
  sabm[7 + 3] |= 0x01;  // source call, fourth character
  ax25_ref::Frame through = ax25_ref::command("REMOTE", peer::kStation, 0x3F);
  through.digis.push_back(ax25_ref::Addr{"DIGI", true});
  auto via = ax25_ref::encode(through, false);
  via[14 + 1] |= 0x01;  // the digipeater's second character
  return {
      {"found by fuzzing: a SABM through a digipeater, a source byte with bit 0", fixture("sabm_call_bit0.bin")},
      {"SABM, source call byte with bit 0", sabm},
      {"SABM through a digipeater, its call byte with bit 0", via},
  };
}

TEST(FrameAddressBits, AnswersHaveBitZeroOnlyInTheLastAddressByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.frame.empty());
    peer::Rig rig;
    heard_init();
    const std::vector<std::uint8_t> image = ax25_ref::raw_image(hdlc_ref::with_fcs(c.frame));
    ax25_ref::GuardedBytes raw(image, 2);
    frame_received(reinterpret_cast<const RawFrame*>(raw.data()));
    ASSERT_GT(tx_queue_bytes(), 0u) << "the program answers";
    tx_flush();
    const hdlc_ref::Deframed burst = hdlc_ref::decode_edges(rig.air.burst_txd_edges());
    ASSERT_FALSE(burst.frames.empty());
    for (const hdlc_ref::Bytes& f : burst.frames) {
      ax25_ref::Decoded d;
      std::string why;
      EXPECT_TRUE(ax25_ref::decode(f, d, true, &why)) << why;
      // The address field: 7-byte addresses up to the one whose last byte has bit 0.
      std::size_t end = 0;
      while (end + 7 <= f.size() && (f[end + 6] & 0x01) == 0) end += 7;
      ASSERT_LT(end + 7, f.size());
      for (std::size_t i = 0; i < end + 7; ++i) {
        if (i != end + 6) {
          EXPECT_EQ(f[i] & 0x01, 0) << "address byte " << i;
        }
      }
    }
  }
}

}  // namespace
