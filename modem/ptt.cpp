// The push-to-talk line, and the "TX" indicator that follows it.
#include "config/settings.h"
#include "modem/modem_lines.h"
#include "pc/pc.h"
#include "ui/status.h"

void ptt_set(int on) {
  const PortLine& ptt = Settings.pttport;
  std::uint8_t value = pc::in(ptt.port);
  if ((on != 0) != (ptt.sense != 0)) {
    value = static_cast<std::uint8_t>(value | ptt.mask);
  } else {
    value = static_cast<std::uint8_t>(value & ~ptt.mask);
  }
  pc::out(ptt.port, value);
  status_txrx(on != 0 ? 1 : 0, 0);
}
