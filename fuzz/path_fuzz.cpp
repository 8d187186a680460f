// Call signs and digipeater paths as typed at the connect prompt or written
// in the configuration: whatever parses comes back the same through its
// text form.
#include <cstdint>
#include <string>

#include "ax25/address.h"
#include "ax25/frame.h"
#include "fuzz/fuzz_support.h"

namespace {

void round_trip(const Address& address) {
  const std::string text = format_call(address);
  // An all-blank call with SSID 0 is valid but shows as nothing, and an
  // empty text is not a call.
  if (text.empty()) return;
  Address again{};
  fuzz::check(parse_call(text.c_str(), again) == 0, "a formatted call parses again");
  fuzz::check(addr_differs(address, again) == 0, "a formatted call parses to the same call");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::c_string(data, size);
  // The address field keeps seven bits of a character: a byte from 0x80 up
  // may come back as a blank or a line end, so only 7-bit text must return.
  bool seven_bit = true;
  for (char c : text) seven_bit = seven_bit && static_cast<unsigned char>(c) < 0x80;
  Address call{};
  if (parse_call(text.c_str(), call) == 0 && seven_bit) round_trip(call);
  Frame frame{};
  if (parse_path(text.c_str(), frame) == 1) {
    fuzz::check(frame.ndigis >= 0 && frame.ndigis <= 6, "at most six digipeaters");
    if (seven_bit) {
      round_trip(frame.dest);
      for (int i = 0; i < frame.ndigis; ++i) round_trip(frame.digis[i]);
    }
    fuzz::check(format_path(frame) != nullptr, "a parsed path has a text form");
  }
  return 0;
}
