// The push-to-talk line, and the activity shown with it.
#include "modem/modem_lines.h"
#include "pc/pc.h"

void ptt_set(int on) {
  const PortLine& ptt = *modem_lines().ptt;
  std::uint8_t value = pc::in(ptt.port);
  if ((on != 0) != (ptt.sense != 0)) {
    value = static_cast<std::uint8_t>(value | ptt.mask);
  } else {
    value = static_cast<std::uint8_t>(value & ~ptt.mask);
  }
  pc::out(ptt.port, value);
  modem_activity(on != 0 ? 1 : 0, 0);
}
