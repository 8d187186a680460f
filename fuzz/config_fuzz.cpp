// The configuration file as a user might write it, or damage it: read
// through the whole keyword table, the init keyword's port writes included.
#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "core/vek.h"
#include "fuzz/fuzz_support.h"
#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch here;
  pc::boot_virtual();
  settings_defaults();
  std::strcpy(config_path, "VEK.CFG");
  fuzz::write_file("VEK.CFG", data, size);
  try {
    const int result = config_read();
    fuzz::check(result == 0 || result == 1, "config_read gives 0 or 1");
  } catch (const pc::Exit&) {
    // Only running out of memory ends the program here.
  }
  fuzz::check(Settings.txdelay >= 2, "at least two leading flags");
  fuzz::check(Settings.ctext_count >= 0 && Settings.ctext_count <= CTEXT_MAX, "connect text lines within the table");
  for (const KeyMacro& macro : Settings.define) {
    bool ended = false;
    for (std::uint16_t code : macro) ended = ended || code == 0;
    fuzz::check(ended, "every macro ends within its codes");
  }
  return 0;
}
