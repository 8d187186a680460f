// The BIOS's beep, as the teletype gives it for BEL: counter 2 set to a
// square wave of about 896 Hz, the speaker switched on through port 0x61
// and off again. The length of the sound is the host's bell; the PC does
// not wait for it, so a beep costs the program only its port accesses.
#include "pc/board.h"
#include "pc/pc.h"

namespace pc {

void bios_beep() {
  constexpr std::uint16_t kDivisor = 1331;  // 1193182 / 1331 = 896 Hz
  out(0x43, 0xB6);                          // counter 2, low then high byte, mode 3
  out(0x42, static_cast<std::uint8_t>(kDivisor & 0xFF));
  out(0x42, static_cast<std::uint8_t>(kDivisor >> 8));
  const std::uint8_t saved = in(0x61);
  out(0x61, static_cast<std::uint8_t>(saved | 0x03));
  out(0x61, static_cast<std::uint8_t>(saved & ~0x03));
}

}  // namespace pc
