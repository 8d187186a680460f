// Bytes from a terminal or a headless run's standard input: any stream
// gives BIOS key codes, never more than the decoder promises, and nothing
// stays pending after a flush.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "pc/console/key_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::KeyDecoder decoder;
  std::uint16_t out[4];
  for (std::size_t i = 0; i < size; ++i) {
    const int n = pc::key_decode_byte(decoder, data[i], out);
    fuzz::check(n >= 0 && n <= 2, "at most two codes a byte");
    fuzz::check(decoder.length >= 0 && decoder.length <= static_cast<int>(decoder.pending.size()),
                "a pending sequence fits its buffer");
  }
  const int n = pc::key_decode_flush(decoder, out);
  fuzz::check(n >= 0 && n <= 1, "at most one code from a flush");
  fuzz::check(!pc::key_decode_pending(decoder), "nothing pending after a flush");
  return 0;
}
