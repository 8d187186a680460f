// The link's state changes and the frames it sends by itself.
#include "ax25/link.h"
#include "ax25/link_events.h"
#include "config/settings.h"

namespace {

void link_reset(LinkRecord& link) {
  link.t1_deadline = 0;
  link.t3_deadline = 0;
  link.ack_pending = 0;
  link.reject_sent = 0;
  link.send_next = 0;
  link.recv_next = 0;
  link.queue_next = 0;
  link.retries = 0;
  link.remote_busy = 0;
  out_queue_free(link);
  window_free_all(link);
}

}  // namespace

void link_set_state(LinkRecord& link, std::uint16_t new_state) {
  const std::uint16_t old_state = link.state;
  if (new_state == old_state) return;
  if (link_events().state_changed != nullptr) link_events().state_changed(old_state, new_state);
  if (new_state == LINK_DISCONNECTED || (new_state == LINK_CONNECTED && old_state != LINK_RECOVERY)) link_reset(link);
  if (new_state == LINK_DISCONNECTED) link.callers_told = 0;
  link.state = new_state;
  window_display(link);
}

void send_control(LinkRecord& link, std::uint8_t control, std::uint8_t cmdresp) {
  if ((control & 0x03) == CTL_RR) {  // an S frame
    link.ack_pending = 0;
    if ((control & 0x0F) == CTL_REJ) link.reject_sent = 1;
    control = static_cast<std::uint8_t>(control | link.recv_next << NR_SHIFT);
  }
  link.path.control = control;
  link.path.cmdresp = cmdresp;
  link.path.info_len = 0;
  frame_send(&link.path);
}

void send_dm_reply(const Frame* frame) {
  Frame reply{};
  reverse_path(reply, *frame);
  reply.control = CTL_DM | PF;
  reply.cmdresp = RESP;
  reply.info_len = 0;
  frame_send(&reply);
}

void link_poll(LinkRecord& link) {
  if (link.unacked != 0) {
    const std::uint16_t s = static_cast<std::uint16_t>((link.send_next - link.unacked) & 7);
    Frame* oldest = link.send_window[s];
    if (oldest != nullptr && oldest->info_len <= Settings.pthresh) {
      oldest->control = static_cast<std::uint8_t>(link.recv_next << NR_SHIFT | PF | s << NS_SHIFT);
      oldest->cmdresp = CMD;
      frame_send(oldest);
      // The poll carries N(R); nothing is owed any more.
      link.ack_pending = 0;
      t1_start(link);
      return;
    }
  }
  send_control(link, CTL_RR | PF, CMD);
  t1_start(link);
}

void link_connect(LinkRecord& link) {
  if (link.state != LINK_DISCONNECTED && link.state != LINK_CONNECTING) return;
  send_control(link, CTL_SABM, CMD);
  t1_start(link);
  link_set_state(link, LINK_CONNECTING);
}

void link_disconnect(LinkRecord& link) {
  switch (link.state) {
    case LINK_CONNECTING:
    case LINK_CONNECTED:
    case LINK_RECOVERY:
      send_control(link, CTL_DISC, CMD);
      link.retries = 0;
      t1_start(link);
      link_set_state(link, LINK_DISCONNECTING);
      break;
    case LINK_DISCONNECTING:
      // A second request does not wait for the answer.
      link.disc_reason = DISC_LOCAL;
      link_set_state(link, LINK_DISCONNECTED);
      break;
    default: break;
  }
}
