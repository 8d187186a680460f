// HDLC framing for the frame modems, from ISO 3309 and the AX.25 link
// layer's use of it (NRZI, LSB first, CRC-16/X-25).
#include "radio/frames/hdlc_line.h"

#include <algorithm>
#include <array>

namespace radio {
namespace {

constexpr std::array<std::uint16_t, 256> make_fcs_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i;
    for (int b = 0; b < 8; ++b) reg = (reg & 1) ? (reg >> 1) ^ 0x8408u : reg >> 1;
    table[i] = static_cast<std::uint16_t>(reg);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kFcsTable = make_fcs_table();

constexpr std::uint64_t kClockHz = 1193182;
constexpr std::uint64_t kBitRate = 1200;

void hunt(HdlcDeframer& d) {
  d.in_frame = false;
  d.current.clear();
  d.acc = 0;
  d.nbits = 0;
}

void open_frame(HdlcDeframer& d) {
  hunt(d);
  d.in_frame = true;
}

void data_bit(HdlcDeframer& d, bool one) {
  if (!d.in_frame) return;
  d.acc = static_cast<std::uint8_t>((d.acc >> 1) | (one ? 0x80 : 0x00));
  if (++d.nbits < 8) return;
  if (d.lead_flags < 0) d.lead_flags = d.flags;
  d.current.push_back(d.acc);
  d.acc = 0;
  d.nbits = 0;
  if (d.current.size() > kHdlcMaxFrame) {
    ++d.bad_shape;
    hunt(d);
  }
}

// A flag: six 1 bits and the 0 just taken. Its opening 0 already went in as
// a data bit, so a frame of whole bytes shows exactly one bit in acc.
void flag_seen(HdlcDeframer& d) {
  ++d.flags;
  if (d.in_frame && !d.current.empty()) {
    if (d.nbits != 1 || d.current.size() < 3) {
      ++d.bad_shape;
    } else if (hdlc_fcs_ok(d.current)) {
      d.done.push_back(d.current);
    } else {
      ++d.bad_fcs;
    }
  }
  open_frame(d);
}

void zero_bit(HdlcDeframer& d) {
  const int run = d.ones;
  d.ones = 0;
  if (run >= 7) return;  // the abort already ended the frame
  if (run == 6) return flag_seen(d);
  for (int i = 0; i < run; ++i) data_bit(d, true);
  if (run < 5) data_bit(d, false);  // after five 1 bits the 0 is stuffed
}

void one_bit(HdlcDeframer& d) {
  if (++d.ones == 7) hunt(d);  // abort, or the line idles
}

}  // namespace

std::uint16_t hdlc_fcs(const std::uint8_t* data, std::size_t n) {
  std::uint16_t reg = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) reg = static_cast<std::uint16_t>((reg >> 8) ^ kFcsTable[(reg ^ data[i]) & 0xFF]);
  return static_cast<std::uint16_t>(reg ^ 0xFFFF);
}

bool hdlc_fcs_ok(const Frame& f) {
  if (f.size() < 2) return false;
  const std::uint16_t fcs = hdlc_fcs(f.data(), f.size() - 2);
  return f[f.size() - 2] == (fcs & 0xFF) && f[f.size() - 1] == (fcs >> 8);
}

Frame hdlc_with_fcs(const Frame& bytes) {
  Frame f = bytes;
  const std::uint16_t fcs = hdlc_fcs(bytes.data(), bytes.size());
  f.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  f.push_back(static_cast<std::uint8_t>(fcs >> 8));
  return f;
}

pc::Clocks hdlc_bit_moment(std::uint64_t i) { return (i * kClockHz + kBitRate / 2) / kBitRate; }

void deframer_reset(HdlcDeframer& d) { d = HdlcDeframer{}; }

void deframer_line(HdlcDeframer& d, pc::Clocks t, bool txd, bool ptt) {
  if (ptt && !d.keyed) {
    d.have_edge = false;
    d.ones = 0;
    d.flags = 0;
    d.lead_flags = -1;
    d.done.clear();
    hunt(d);
  }
  d.keyed = ptt;
  const bool edge = txd != d.txd;
  d.txd = txd;
  if (!ptt || !edge) {
    if (!ptt) hunt(d);  // a frame cut off by key-down is lost
    return;
  }
  if (!d.have_edge) {
    // The first transition after key-up is a 0 bit with nothing before it.
    d.have_edge = true;
    d.last_edge = t;
    zero_bit(d);
    return;
  }
  // Moments may come out of order when the PC clock rejoins the host's:
  // such an interval counts as a glitch.
  const pc::Clocks dt = t > d.last_edge ? t - d.last_edge : 0;
  d.last_edge = std::max(t, d.last_edge);
  const std::uint64_t bits = (dt * kBitRate * 2 + kClockHz) / (kClockHz * 2);  // rounded
  if (bits == 0) {                                                             // shorter than half a bit
    d.ones = 0;
    hunt(d);
    return;
  }
  for (std::uint64_t i = 1; i < bits && d.ones < 7; ++i) one_bit(d);
  zero_bit(d);
}

HdlcBurst burst_make(const std::vector<Frame>& frames) {
  std::vector<bool> bits;
  auto flags = [&](int n) {
    for (int i = 0; i < n; ++i) {
      bits.push_back(false);
      bits.insert(bits.end(), 6, true);
      bits.push_back(false);
    }
  };
  flags(kBurstLeadFlags);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const Frame f = hdlc_with_fcs(frames[k]);
    int run = 0;
    for (std::uint8_t byte : f) {
      for (int b = 0; b < 8; ++b) {
        const bool one = ((byte >> b) & 1) != 0;
        bits.push_back(one);
        run = one ? run + 1 : 0;
        if (run == 5) {
          bits.push_back(false);
          run = 0;
        }
      }
    }
    flags(k + 1 == frames.size() ? kBurstTailFlags : 1);
  }
  HdlcBurst b;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) b.edges.push_back(hdlc_bit_moment(i));
  }
  // Carrier stays a bit past the last edge, so the closing flag is whole.
  b.length = hdlc_bit_moment(bits.size() + 1);
  return b;
}

std::size_t burst_edges_until(const HdlcBurst& b, pc::Clocks dt, std::size_t hint) {
  std::size_t i = std::min(hint, b.edges.size());
  if (i > 0 && b.edges[i - 1] > dt) {  // time went back: search afresh
    return static_cast<std::size_t>(std::upper_bound(b.edges.begin(), b.edges.end(), dt) - b.edges.begin());
  }
  while (i < b.edges.size() && b.edges[i] <= dt) ++i;
  return i;
}

}  // namespace radio
