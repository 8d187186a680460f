// The tests' HDLC line coder (see hdlc_ref.h), from the framing rules:
// ISO 3309 flags, zero-bit insertion and FCS, NRZI as AX.25 uses it.
#include "tests/support/hdlc_ref.h"

#include <algorithm>
#include <cmath>

namespace hdlc_ref {

std::uint16_t fcs(const std::uint8_t* data, std::size_t n) {
  std::uint16_t reg = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    for (int b = 0; b < 8; ++b) {
      const bool in = ((data[i] >> b) & 1) != 0;
      const bool out = (reg & 1) != 0;
      reg = static_cast<std::uint16_t>(reg >> 1);
      if (in != out) reg = static_cast<std::uint16_t>(reg ^ 0x8408);
    }
  }
  return static_cast<std::uint16_t>(~reg);
}

Bytes with_fcs(Bytes bytes) {
  const std::uint16_t f = fcs(bytes);
  bytes.push_back(static_cast<std::uint8_t>(f & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(f >> 8));
  return bytes;
}

bool fcs_ok(const Bytes& frame) {
  if (frame.size() < 2) return false;
  const std::uint16_t f = fcs(frame.data(), frame.size() - 2);
  return frame[frame.size() - 2] == (f & 0xFF) && frame[frame.size() - 1] == (f >> 8);
}

void put_flags(Bits& bits, int n) {
  static constexpr bool flag[8] = {false, true, true, true, true, true, true, false};
  for (int i = 0; i < n; ++i) bits.insert(bits.end(), flag, flag + 8);
}

void put_frame(Bits& bits, const Bytes& bytes) {
  int run = 0;
  for (std::uint8_t byte : bytes) {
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
}

void put_ones(Bits& bits, int n) { bits.insert(bits.end(), static_cast<std::size_t>(n), true); }

Bits burst_bits(const std::vector<Bytes>& frames, const BurstShape& shape) {
  Bits bits;
  put_flags(bits, shape.lead);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    put_frame(bits, frames[i]);
    put_flags(bits, i + 1 == frames.size() ? shape.tail : shape.between);
  }
  return bits;
}

Edges nrzi_edges(const Bits& bits, pc::Clocks start, double bit_clocks) {
  Edges edges;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) edges.push_back(start + static_cast<pc::Clocks>(std::llround(static_cast<double>(i) * bit_clocks)));
  }
  return edges;
}

Edges encode_burst(const std::vector<Bytes>& frames, pc::Clocks start, const BurstShape& shape, double bit_clocks) {
  return nrzi_edges(burst_bits(frames, shape), start, bit_clocks);
}

Edges jitter(const Edges& edges, double j, std::mt19937& rng, double bit_clocks) {
  std::uniform_real_distribution<double> shift(-j * bit_clocks, j * bit_clocks);
  Edges out;
  out.reserve(edges.size());
  for (pc::Clocks e : edges) {
    const double moved = std::max(0.0, static_cast<double>(e) + shift(rng));
    out.push_back(static_cast<pc::Clocks>(std::llround(moved)));
  }
  return out;
}

std::vector<int> interval_bits(const Edges& edges, double bit_clocks) {
  std::vector<int> out;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const double k = std::round(static_cast<double>(edges[i] - edges[i - 1]) / bit_clocks);
    out.push_back(static_cast<int>(std::min(k, 16.0)));
  }
  return out;
}

Bits nrzi_bits(const Edges& edges, double bit_clocks) {
  Bits bits;
  if (edges.empty()) return bits;
  bits.push_back(false);
  for (int k : interval_bits(edges, bit_clocks)) {
    if (k < 1) continue;  // shorter than half a bit: not a bit of its own
    put_ones(bits, k - 1);
    bits.push_back(false);
  }
  return bits;
}

double max_grid_error(const Edges& edges, double bit_clocks) {
  double worst = 0;
  long long bits = 0;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    bits += std::llround(static_cast<double>(edges[i] - edges[i - 1]) / bit_clocks);
    const double due = static_cast<double>(edges[0]) + static_cast<double>(bits) * bit_clocks;
    worst = std::max(worst, std::fabs(static_cast<double>(edges[i]) - due));
  }
  return worst;
}

// A shift register over the line bits: a run of six 1 bits between two 0
// bits is a flag, seven 1 bits an abort, and a 0 after five 1 bits inside
// a frame is a stuffed bit.
Deframed deframe(const Bits& bits) {
  Deframed out;
  bool in_frame = false;
  int run = 0;
  Bits data;
  bool last_zero_kept = false;  // the 0 before the current run of 1 bits went into data
  for (bool bit : bits) {
    if (bit) {
      ++run;
      if (in_frame) data.push_back(true);
      if (run == 7 && in_frame) {
        ++out.aborts;
        in_frame = false;
        data.clear();
      }
      continue;
    }
    if (run == 6) {
      ++out.flags;
      if (in_frame) {
        // Drop the flag's own bits: its six 1 bits and its leading 0.
        data.resize(data.size() - 6);
        if (last_zero_kept && !data.empty()) data.pop_back();
        if (!data.empty()) {
          if (data.size() % 8 != 0) {
            ++out.odd_frames;
          } else {
            Bytes frame(data.size() / 8, 0);
            for (std::size_t i = 0; i < data.size(); ++i) {
              if (data[i]) frame[i / 8] = static_cast<std::uint8_t>(frame[i / 8] | (1u << (i % 8)));
            }
            out.frames.push_back(std::move(frame));
          }
        }
      }
      in_frame = true;
      data.clear();
      last_zero_kept = false;
    } else if (run == 5 && in_frame) {  // NOLINT(bugprone-branch-clone): must come before the run < 7 row
      last_zero_kept = false;           // stuffed
    } else if (run < 7) {
      if (in_frame) data.push_back(false);
      last_zero_kept = in_frame;
    } else {
      last_zero_kept = false;
    }
    run = 0;
  }
  return out;
}

std::vector<Bytes> Deframed::good_frames() const {
  std::vector<Bytes> good;
  for (const Bytes& f : frames) {
    if (fcs_ok(f)) good.push_back(f);
  }
  return good;
}

}  // namespace hdlc_ref
