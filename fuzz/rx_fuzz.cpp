// The HDLC receiver from line edges and carrier changes, on the test air
// with fast inputs so an input costs its edges, not its clocks. The first
// byte picks the form of the rest:
//  - clean (bit 0 clear): byte 1 a seed, the rest a frame; it is sent with
//    its FCS, each edge moved by up to 15 % of a bit, and must come out of
//    the receiver exactly, with a good FCS;
//  - raw (bit 0 set): each byte an edge interval of 1 to 8 bits with up to
//    a third of a bit either way, 0 a carrier change; with carrier
//    stays on at the end, and the reception must still end by itself
//    (bits 1 to 3 set).
// Either way the frames collected then go through the receive path.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "fuzz/fuzz_support.h"
#include "modem/rx.h"
#include "pc/machine.h"
#include "tests/support/hdlc_ref.h"

namespace {

constexpr pc::Clocks kStart = 20000;
constexpr pc::Clocks kBit = 994;
constexpr pc::Clocks kJitter = 149;     // of a clean frame's edges: 15 % of a bit
constexpr pc::Clocks kOffsetStep = 20;  // of a raw interval: up to 16 steps either way
// Jumps to the next edge: no interval of an input (8 bits and a third at
// most) needs more than one, and a time-out of the receiver (10000 clocks)
// is never passed by more than one window, so at most one is noticed late
// before the next edge.
constexpr pc::Clocks kJumpWindow = 9000;
static_assert(kJumpWindow > 8 * kBit + 16 * kOffsetStep + 16, "an interval in one jump");
static_assert(kJumpWindow + 100 < RX_TIMEOUT_UNITS / 2, "one time-out at most per window");  // 2 units a clock
// An input's time is its edges (each a few polls of the receiver), so the
// length is bounded by the longest reception worth one: the cut-off reached
// in intervals of 8 bits (600 of them), then a flag and a frame up to its
// 401st byte in intervals of 5 bits (642), the first byte, and room for a
// few flags more. ./dev.sh runs this target with -max_len of the same.
constexpr std::size_t kMaxInput = 1300;
static_assert(kMaxInput >= 1 + RX_CUT_OFF_BIT_TIMES / 8 + 1 + ((RX_MAX_FRAME + 1) * 8 + 4) / 5, "every path");

// Runs receptions while carrier comes and goes, until the inputs are over.
// Returns the frames collected, each as its bytes (FCS included).
std::vector<hdlc_ref::Bytes> receive(radio::TestAir& air, pc::Clocks end) {
  std::vector<hdlc_ref::Bytes> got;
  for (int pass = 0; pass < 64 && pc::now() < end;) {
    if (!air.carrier_level(pc::now())) {
      // As the service pass looks for carrier, on a fixed grid: a reception
      // that noticed the carrier gone late (by up to a jump window) does not
      // move the start of the next.
      pc::stall(kBit - pc::now() % kBit);
      continue;
    }
    ++pass;
    const pc::Clocks began = pc::now();
    const int n = rx_collect();
    fuzz::check(n >= 0 && n <= RX_BUFFERS, "at most twenty frames a reception");
    // The time-out with carrier stuck, plus the longest frame that may
    // finish after it.
    fuzz::check(pc::now() - began <= (RX_CUT_OFF_BIT_TIMES + 4000) * kBit + (end - began), "a reception ends");
    for (int i = 0; i < n; ++i) {
      const RawFrame* raw = rx_buffer(i);
      fuzz::check(raw->length <= RX_MAX_FRAME + 1, "a frame fits its buffer");
      got.emplace_back(raw->bytes(), raw->bytes() + raw->length);
    }
    rx_process();
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (size > kMaxInput) size = kMaxInput;  // the rest is not looked at
  radio::TestAir air;
  fuzz::station_boot(air);
  air.jump_to_inputs(kJumpWindow);
  if ((data[0] & 1) == 0) {
    hdlc_ref::Bytes frame(data + 2, data + size);
    if (frame.empty() || frame.size() > RX_MAX_FRAME - 2) return 0;
    frame = hdlc_ref::with_fcs(frame);
    // Each edge moved on its own by up to 15 % of a bit either way, from a
    // cheap generator: drawing doubles costs more than receiving the frame.
    hdlc_ref::Edges edges = hdlc_ref::encode_burst({frame}, kStart);
    std::minstd_rand rng(data[1] + 1u);
    for (pc::Clocks& e : edges) e = e - kJitter + rng() % (2 * kJitter + 1);
    air.play_burst(edges, 6 * kBit, 6 * kBit);
    const std::vector<hdlc_ref::Bytes> got = receive(air, edges.back() + 20 * kBit);
    fuzz::check(got.size() == 1, "one frame sent, one received");
    fuzz::check(got[0] == frame, "the frame received as sent");
    fuzz::check(rx_good == 1 && rx_checksum_errors == 0, "counted as one good frame");
    return 0;
  }
  const bool stuck = (data[0] & 0x0E) == 0x0E;
  pc::Clocks t = kStart;
  bool carrier = true;
  air.set_carrier(t - 3 * kBit, true);
  std::vector<pc::Clocks> edges;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      carrier = !carrier;
      air.set_carrier(t + 1, carrier);
      continue;
    }
    const int bits = (data[i] >> 5) + 1;
    const int offset = (data[i] & 0x1F) - 16;  // up to a third of a bit
    t += static_cast<pc::Clocks>(bits * static_cast<int>(kBit) + offset * static_cast<int>(kOffsetStep));
    edges.push_back(t);
  }
  air.play_rxd_edges(edges);
  if (!stuck) air.set_carrier(t + 3 * kBit, false);
  if (stuck && !carrier) air.set_carrier(t + 1, true);
  receive(air, t + 10 * kBit);
  return 0;
}
