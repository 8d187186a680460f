// KISS framing, after the KISS TNC protocol description (Chepponis and
// Karn, 1987).
#include "radio/frames/kiss_codec.h"

namespace radio {
namespace {

constexpr std::size_t kMaxPayload = kHdlcMaxFrame - 2;

void put_escaped(Frame& out, std::uint8_t b) {
  if (b == kFend) {
    out.push_back(kFesc);
    out.push_back(kTfend);
  } else if (b == kFesc) {
    out.push_back(kFesc);
    out.push_back(kTfesc);
  } else {
    out.push_back(b);
  }
}

void frame_end(KissDecoder& d, const std::function<void(Frame&)>& frame) {
  const bool broken = d.broken || d.escaped;
  if (d.escaped) ++d.errors;  // FESC right before FEND
  d.broken = false;
  d.escaped = false;
  if (broken || d.current.empty()) {  // FEND FEND is only padding
    d.current.clear();
    return;
  }
  const std::uint8_t type = d.current.front();
  if (type != kKissData || d.current.size() < 2) {
    // Another port, a command a TNC does not send, or an empty data frame.
    ++d.errors;
  } else {
    Frame f(d.current.begin() + 1, d.current.end());
    frame(f);
  }
  d.current.clear();
}

}  // namespace

Frame kiss_encode(std::uint8_t command, const Frame& payload) {
  Frame out;
  out.reserve(payload.size() + 4);
  out.push_back(kFend);
  put_escaped(out, command);
  for (std::uint8_t b : payload) put_escaped(out, b);
  out.push_back(kFend);
  return out;
}

std::uint8_t kiss_txdelay_units(int flags) {
  if (flags <= 0) return 0;
  // flags x 8 bits / 1200 bit/s = flags x 2/3 of 10 ms.
  const long units = (static_cast<long>(flags) * 2 + 1) / 3;
  return static_cast<std::uint8_t>(units > 255 ? 255 : units);
}

void kiss_decoder_reset(KissDecoder& d) {
  const std::uint64_t errors = d.errors;
  d = KissDecoder{};
  d.errors = errors;
}

void kiss_feed(KissDecoder& d, const std::uint8_t* bytes, std::size_t n, const std::function<void(Frame&)>& frame) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kFend) {
      if (!d.started) {
        if (!d.current.empty()) ++d.errors;  // junk before the first frame
        d.current.clear();
        d.started = true;
        continue;
      }
      frame_end(d, frame);
      continue;
    }
    if (d.broken) continue;
    std::uint8_t value = b;
    if (d.escaped) {
      d.escaped = false;
      if (b == kTfend) {
        value = kFend;
      } else if (b == kTfesc) {
        value = kFesc;
      } else {  // a lone FESC: the frame cannot be trusted
        ++d.errors;
        d.broken = true;
        d.current.clear();
        continue;
      }
    } else if (b == kFesc) {
      d.escaped = true;
      continue;
    }
    if (!d.started) {
      // Junk before the first FEND: kept only to be counted.
      if (d.current.empty()) d.current.push_back(value);
      continue;
    }
    if (d.current.size() >= kMaxPayload + 1) {
      ++d.errors;
      d.broken = true;
      d.current.clear();
      continue;
    }
    d.current.push_back(value);
  }
}

}  // namespace radio
