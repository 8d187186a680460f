// The link's state changes, the frames it sends by itself, and its timers.
#include "ax25/link.h"
#include "config/settings.h"
#include "modem/tx.h"
#include "ui/status.h"
#include "ui/video.h"

namespace {

constexpr std::uint8_t CTL_SABM = 0x2F, CTL_SABM_P = 0x3F, CTL_DISC = 0x43, CTL_DISC_P = 0x53, CTL_DM_F = 0x1F,
                       CTL_RR_P = 0x11;
constexpr std::uint8_t CMD = 1, RESP = 2;

// A limit of 0 retries for ever.
bool retry_limit_reached() { return Settings.retry > 0 && Link.retries >= Settings.retry; }

void link_reset() {
  Link.t1_deadline = 0;
  Link.t3_deadline = 0;
  Link.ack_pending = 0;
  Link.send_next = 0;
  Link.recv_next = 0;
  Link.queue_next = 0;
  Link.retries = 0;
  Link.remote_busy = 0;
  out_queue_free();
  window_free_all();
}

void give_up() {
  Link.disc_reason = 3;
  link_set_state(LINK_DISCONNECTED);
}

}  // namespace

void link_set_state(std::uint16_t new_state) {
  const std::uint16_t old_state = Link.state;
  if (new_state == old_state) return;
  status_link(old_state, new_state);
  if (new_state == LINK_DISCONNECTED || (new_state == LINK_CONNECTED && old_state != LINK_RECOVERY)) link_reset();
  Link.state = new_state;
  window_display();
}

void send_control(std::uint8_t control, std::uint8_t cmdresp) {
  if ((control & 0x03) == 0x01) {
    Link.ack_pending = 0;
    control = static_cast<std::uint8_t>(control | Link.recv_next << 5);
  }
  Link.path.control = control;
  Link.path.cmdresp = cmdresp;
  Link.path.info_len = 0;
  frame_send(&Link.path);
}

void send_dm_reply(const Frame* frame) {
  Frame reply{};
  reverse_path(reply, *frame);
  reply.control = CTL_DM_F;
  reply.cmdresp = RESP;
  reply.info_len = 0;
  frame_send(&reply);
}

void t1_start() {
  const std::uint32_t air = static_cast<std::uint32_t>(tx_queue_bytes()) * 8u / 1200u;
  const std::uint32_t hops = 2u * static_cast<std::uint32_t>(Link.path.ndigis) + 1u;
  Link.t1_deadline = read_ticks() + 18u * (air + hops * static_cast<std::uint32_t>(Settings.frack));
}

void t3_start() {
  if (Settings.check == 0) return;
  Link.t3_deadline = read_ticks() + 18u * static_cast<std::uint32_t>(Settings.check);
}

void link_timer_event(int kind) {
  if (kind == 1) {
    Link.t1_deadline = 0;
  } else if (kind == 3) {
    Link.t3_deadline = 0;
  } else {
    return;
  }
  link_timeout();
}

void link_timeout() {
  switch (Link.state) {
    case LINK_DISCONNECTED:
      break;
    case LINK_CONNECTING:
      if (retry_limit_reached()) {
        give_up();
      } else {
        send_control(CTL_SABM_P, CMD);
        ++Link.retries;
        t1_start();
      }
      break;
    case LINK_DISCONNECTING:
      if (retry_limit_reached()) {
        give_up();
      } else {
        send_control(CTL_DISC_P, CMD);
        ++Link.retries;
        t1_start();
      }
      break;
    case LINK_CONNECTED:
    case LINK_RECOVERY:
      if (Link.state == LINK_CONNECTED) Link.retries = 0;
      if (retry_limit_reached()) {
        send_control(CTL_DM_F, RESP);
        give_up();
      } else {
        link_poll();
        ++Link.retries;
        link_set_state(LINK_RECOVERY);
      }
      break;
    default:
      break;
  }
}

void link_poll() {
  if (Link.unacked != 0) {
    const std::uint16_t s = static_cast<std::uint16_t>((Link.send_next - Link.unacked) & 7);
    Frame* oldest = send_window[s];
    if (oldest != nullptr && oldest->info_len <= Settings.pthresh) {
      oldest->control = static_cast<std::uint8_t>(Link.recv_next << 5 | 0x10 | s << 1);
      oldest->cmdresp = CMD;
      frame_send(oldest);
      // The poll carries N(R); nothing is owed any more.
      Link.ack_pending = 0;
      t1_start();
      return;
    }
  }
  send_control(CTL_RR_P, CMD);
  t1_start();
}

void link_connect() {
  if (Link.state != LINK_DISCONNECTED && Link.state != LINK_CONNECTING) return;
  send_control(CTL_SABM, CMD);
  t1_start();
  link_set_state(LINK_CONNECTING);
}

void link_disconnect() {
  switch (Link.state) {
    case LINK_CONNECTING:
    case LINK_CONNECTED:
    case LINK_RECOVERY:
      send_control(CTL_DISC, CMD);
      Link.retries = 0;
      t1_start();
      link_set_state(LINK_DISCONNECTING);
      break;
    case LINK_DISCONNECTING:
      // A second request does not wait for the answer.
      Link.disc_reason = 1;
      link_set_state(LINK_DISCONNECTED);
      break;
    default:
      break;
  }
}
