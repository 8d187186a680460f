// The tests' KISS coder (see kiss_ref.h).
#include "tests/support/kiss_ref.h"

namespace kiss_ref {

Bytes frame(std::uint8_t type, const Bytes& payload) {
  Bytes out{0xC0};
  Bytes body{type};
  body.insert(body.end(), payload.begin(), payload.end());
  for (std::uint8_t b : body) {
    switch (b) {
      case 0xC0:
        out.push_back(0xDB);
        out.push_back(0xDC);
        break;
      case 0xDB:
        out.push_back(0xDB);
        out.push_back(0xDD);
        break;
      default: out.push_back(b);
    }
  }
  out.push_back(0xC0);
  return out;
}

Split split(const Bytes& stream) {
  Split s;
  bool open = false;
  Bytes cur;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::uint8_t b = stream[i];
    if (b == 0xC0) {
      if (open && !cur.empty()) s.frames.push_back(cur);
      cur.clear();
      open = true;
    } else if (open) {
      if (b == 0xDB && i + 1 < stream.size()) {
        const std::uint8_t n = stream[++i];
        cur.push_back(n == 0xDC ? 0xC0 : n == 0xDD ? 0xDB : n);
      } else {
        cur.push_back(b);
      }
    }
  }
  s.rest = cur;
  return s;
}

}  // namespace kiss_ref
