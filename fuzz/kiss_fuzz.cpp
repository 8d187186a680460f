// The byte stream from a KISS TNC, in pieces of the sizes the input's
// first byte picks: the decoder gives exactly the port 0 data frames that
// the tests' own KISS splitter finds (of a size the line can carry), and a
// frame it gives comes back the same through the encoder.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "radio/frames/kiss_codec.h"
#include "tests/support/kiss_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = (data[0] & 0x3F) + 1;
  const std::vector<std::uint8_t> stream(data + 1, data + size);
  radio::KissDecoder decoder;
  std::vector<radio::Frame> got;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::size_t n = std::min(piece, stream.size() - at);
    radio::kiss_feed(decoder, stream.data() + at, n, [&](radio::Frame& f) { got.push_back(f); });
  }
  // The reference splits at every FEND; the decoder must give its data
  // frames for port 0 that are not empty and leave room for the FCS. A
  // frame with a lone or wrong escape is dropped by the decoder; the
  // reference keeps the byte as it is, so only frames without one count.
  std::vector<radio::Frame> expected;
  bool any_bad_escape = false;
  for (std::size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == radio::kFesc && stream[i + 1] != radio::kTfend && stream[i + 1] != radio::kTfesc)
      any_bad_escape = true;
  if (!stream.empty() && stream.back() == radio::kFesc) any_bad_escape = true;
  for (const kiss_ref::Bytes& f : kiss_ref::split(stream).frames) {
    if (f.empty() || f[0] != radio::kKissData) continue;
    if (f.size() - 1 < 1 || f.size() - 1 > radio::kHdlcMaxFrame - 2) continue;
    expected.emplace_back(f.begin() + 1, f.end());
  }
  for (const radio::Frame& f : got) {
    fuzz::check(!f.empty() && f.size() <= radio::kHdlcMaxFrame - 2, "a frame the line can carry");
    radio::KissDecoder again;
    std::vector<radio::Frame> back;
    const radio::Frame encoded = radio::kiss_encode(radio::kKissData, f);
    radio::kiss_feed(again, encoded.data(), encoded.size(), [&](radio::Frame& g) { back.push_back(g); });
    fuzz::check(back.size() == 1 && back[0] == f, "a frame comes back through the encoder");
  }
  if (!any_bad_escape) fuzz::check(got == expected, "the frames the reference splitter finds");
  return 0;
}
