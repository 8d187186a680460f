// The service pass: the radio, the link and its timers, the beacon and the
// channel-access draw, once per call of every wait.
#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/modem_lines.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/pc.h"
#include "ui/status.h"
#include "ui/video.h"

void service_poll() {
  while (carrier_detect()) {
    if (rx_collect() != 0) rx_process();
    slot_deadline = 0;
    // A carrier that never ends must not keep the keyboard and the clock
    // unserved: the receiver gave up, so does this pass, before anything
    // is sent into a channel that is still busy.
    if (rx_cut_off) return;
  }
  link_tick();
  status_modem();
  std::uint32_t now = read_ticks();
  if (Link.t1_deadline != 0 && now >= Link.t1_deadline) link_timer_event(1);
  if (Link.t3_deadline != 0 && now >= Link.t3_deadline) link_timer_event(3);
  if (beacon_deadline != 0 && now >= beacon_deadline) {
    beacon_send();
    beacon_arm();
  }
  if (slot_deadline != 0 && now <= slot_deadline) return;
  if (pc::random15() < persist_threshold) {
    slot_deadline = 0;
    tx_flush();
  } else {
    slot_deadline = now + static_cast<std::uint32_t>(slot_ticks);
  }
}
