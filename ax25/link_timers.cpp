// The link's timers: T1 (retry) and T3 (idle check), armed here and run
// out here, one expiry each; both then take the state's timeout action.
#include "ax25/link.h"
#include "ax25/link_events.h"
#include "config/settings.h"
#include "modem/tx.h"

namespace {

// A limit of 0 retries for ever.
bool retry_limit_reached(const LinkRecord& link) { return Settings.retry > 0 && link.retries >= Settings.retry; }

void give_up(LinkRecord& link) {
  link.disc_reason = DISC_TIMEOUT;
  link_set_state(link, LINK_DISCONNECTED);
}

// The command frame is asked for again with P set, and counted.
void retry(LinkRecord& link, std::uint8_t command) {
  if (retry_limit_reached(link)) {
    give_up(link);
    return;
  }
  send_control(link, static_cast<std::uint8_t>(command | PF), CMD);
  ++link.retries;
  t1_start(link);
}

}  // namespace

namespace {

std::uint32_t t1_ticks(const LinkRecord& link) {
  const std::uint32_t air = static_cast<std::uint32_t>(tx_queue_bytes()) * 8u / 1200u;
  const std::uint32_t hops = 2u * static_cast<std::uint32_t>(link.path.ndigis) + 1u;
  return 18u * (air + hops * static_cast<std::uint32_t>(Settings.frack));
}

}  // namespace

void t1_start(LinkRecord& link) {
  link.t1_deadline = link_ticks() + t1_ticks(link);
  link.t1_burst = tx_queue_bytes() != 0 ? 1 : 0;
}

// With the clock standing still through a burst, or given its ticks back
// after it, only a start from the burst's end leaves the remote its time
// to answer. A frame that never goes out never gets here and times out.
void link_burst_ended(LinkRecord& link) {
  if (link.t1_deadline == 0 || link.t1_burst == 0) return;
  link.t1_burst = 0;
  const std::uint32_t far_air = (tx_air_after_ms() * 18u + 999u) / 1000u;
  link.t1_deadline = link_ticks() + t1_ticks(link) + far_air;
}

void t3_start(LinkRecord& link) {
  if (Settings.check == 0) return;
  link.t3_deadline = link_ticks() + 18u * static_cast<std::uint32_t>(Settings.check);
}

void link_timer_event(LinkRecord& link, int kind) {
  if (kind == 1) {
    t1_expiry(link);
  } else if (kind == 3) {
    t3_expiry(link);
  }
}

void t1_expiry(LinkRecord& link) {
  link.t1_deadline = 0;
  link_timeout(link);
}

void t3_expiry(LinkRecord& link) {
  link.t3_deadline = 0;
  link_timeout(link);
}

void link_timeout(LinkRecord& link) {
  switch (link.state) {
    case LINK_DISCONNECTED: break;
    case LINK_CONNECTING: retry(link, CTL_SABM); break;
    case LINK_DISCONNECTING: retry(link, CTL_DISC); break;
    case LINK_CONNECTED:
    case LINK_RECOVERY:
      if (link.state == LINK_CONNECTED) link.retries = 0;
      if (retry_limit_reached(link)) {
        send_control(link, CTL_DM | PF, RESP);
        give_up(link);
      } else {
        link_poll(link);
        ++link.retries;
        link_set_state(link, LINK_RECOVERY);
      }
      break;
    default: break;
  }
}
