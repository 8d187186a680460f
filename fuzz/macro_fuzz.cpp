// Key macro texts: a good text gives a macro that ends within its codes; a
// bad one leaves the key's earlier macro as it was.
#include <cstdint>
#include <string>

#include "config/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::c_string(data, size);
  KeyMacro macro{};
  macro.fill(0x1234);
  const KeyMacro before = macro;
  if (parse_key_macro(macro, text.c_str()) == 0) {
    bool ended = false;
    for (std::uint16_t code : macro) ended = ended || code == 0;
    fuzz::check(ended, "a macro ends within its codes");
  } else {
    fuzz::check(macro == before, "a refused text leaves the macro as it was");
  }
  return 0;
}
