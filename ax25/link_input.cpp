// Received frames addressed to this station: one handler per link state,
// each a switch on the frame type in the order of the state table.
#include <cstring>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "remote/remote.h"
#include "ui/video.h"

namespace {

constexpr std::uint8_t CMD = 1, RESP = 2;
constexpr std::uint8_t CTL_UA_F = 0x73, CTL_UA = 0x63, CTL_DM_F = 0x1F, CTL_RR_F = 0x11, CTL_REJ_F = 0x19;
constexpr std::uint8_t OWE_RR = 0x01, OWE_REJ = 0x09;
constexpr std::size_t LINE_MAX = 80;

struct Received {
  Frame* frame;
  std::uint8_t type;
  int nr;
  int ns;
  bool poll;   // P set in a command
  bool final;  // P/F set in a response or an old-version frame
};

Received classify(Frame* frame) {
  Received rx{};
  rx.frame = frame;
  rx.type = frame_type(frame->control);
  rx.nr = frame->control >> 5;
  rx.ns = (frame->control >> 1) & 7;
  const bool pf = (frame->control & 0x10) != 0;
  rx.poll = pf && frame->cmdresp == 1;
  rx.final = pf && frame->cmdresp != 1;
  return rx;
}

void rewind_window() {
  Link.send_next = static_cast<std::uint16_t>((Link.send_next - Link.unacked) & 7);
  Link.unacked = 0;
}

void t1_start_if_stopped() {
  if (Link.t1_deadline == 0) t1_start();
}

// The answer to this station's poll: back to normal when nothing is left
// out, else everything unacknowledged goes again.
void poll_answered() {
  Link.t1_deadline = 0;
  if (Link.unacked == 0) {
    link_set_state(LINK_CONNECTED);
    t3_start();
  } else {
    rewind_window();
  }
}

void answer_poll(const Received& rx) {
  if (rx.poll) send_control(CTL_RR_F, RESP);
}

void frame_reject() {
  term_printf(static_cast<std::uint8_t>(Settings.inverse), "** Fatal -- Frame reject received.  Resetting link...\n");
  link_set_state(LINK_CONNECTING);
  link_connect();
}

void accept_remote_connect(const Frame* sabm) {
  reverse_path(Link.path, *sabm);
  Link.path.pid = 0xF0;
  link_set_state(LINK_CONNECTED);
  send_control(CTL_UA_F, RESP);
  send_ctext();
  t3_start();
}

void disconnected_by(std::uint8_t reason) {
  Link.disc_reason = reason;
  link_set_state(LINK_DISCONNECTED);
}

// An I frame in either connected state. The acknowledgement is settled
// before the text is delivered, since a remote command may change the link.
void iframe_received(const Received& rx, bool recovering) {
  ack_frames(rx.nr);
  if (recovering) t1_start_if_stopped();
  if (rx.ns == Link.recv_next) {
    Link.recv_next = static_cast<std::uint16_t>((Link.recv_next + 1) & 7);
    if (rx.poll) {
      send_control(CTL_RR_F, RESP);
    } else {
      Link.ack_pending = OWE_RR;
    }
    deliver_info(rx.frame->info(), static_cast<std::uint16_t>(rx.frame->info_len));
  } else if (rx.poll) {
    send_control(CTL_REJ_F, RESP);
  } else {
    Link.ack_pending = OWE_REJ;
  }
}

void in_disconnected(const Received& rx) {
  switch (rx.type) {
    case FT_SABM:
      accept_remote_connect(rx.frame);
      break;
    case FT_DM:
      break;
    default:
      if (rx.poll) send_dm_reply(rx.frame);
      break;
  }
}

void in_connecting(const Received& rx) {
  switch (rx.type) {
    case FT_UA:
      link_set_state(LINK_CONNECTED);
      t3_start();
      break;
    case FT_SABM:
      send_control(CTL_UA_F, RESP);
      link_set_state(LINK_CONNECTED);
      send_ctext();
      t3_start();
      break;
    case FT_DM:
      disconnected_by(4);
      break;
    case FT_DISC:
      send_control(CTL_DM_F, RESP);
      disconnected_by(4);
      break;
    default:
      break;
  }
}

void in_disconnecting(const Received& rx) {
  switch (rx.type) {
    case FT_UA:
    case FT_DM:
      disconnected_by(1);
      break;
    case FT_SABM:
      send_control(CTL_DM_F, RESP);
      break;
    case FT_DISC:
      send_control(CTL_UA_F, RESP);
      break;
    default:
      if (rx.poll) {
        send_control(CTL_DM_F, RESP);
        disconnected_by(1);
      }
      break;
  }
}

void in_connected(const Received& rx) {
  switch (rx.type) {
    case FT_I:
      iframe_received(rx, false);
      break;
    case FT_RR:
    case FT_RNR:
      Link.remote_busy = rx.type == FT_RNR ? 1 : 0;
      ack_frames(rx.nr);
      answer_poll(rx);
      break;
    case FT_REJ:
      ack_frames(rx.nr);
      Link.t1_deadline = 0;
      rewind_window();
      Link.remote_busy = 0;
      t3_start();
      answer_poll(rx);
      break;
    case FT_SABM:
      send_control(CTL_UA_F, RESP);
      t3_start();
      break;
    case FT_DISC:
      send_control(CTL_UA_F, RESP);
      disconnected_by(2);
      break;
    case FT_DM:
      disconnected_by(2);
      break;
    case FT_UA:
      Link.remote_busy = 0;
      break;
    case FT_FRMR:
      frame_reject();
      break;
    default:
      break;
  }
}

void in_recovery(const Received& rx) {
  switch (rx.type) {
    case FT_I:
      iframe_received(rx, true);
      break;
    case FT_RR:
    case FT_RNR:
      Link.remote_busy = rx.type == FT_RNR ? 1 : 0;
      ack_frames(rx.nr);
      if (rx.final) {
        poll_answered();
      } else {
        t1_start_if_stopped();
        answer_poll(rx);
      }
      break;
    case FT_REJ:
      ack_frames(rx.nr);
      if (rx.final) {
        poll_answered();
      } else {
        rewind_window();
        t1_start_if_stopped();
        answer_poll(rx);
      }
      Link.remote_busy = 0;
      break;
    case FT_SABM:
      send_control(CTL_UA_F, RESP);
      link_set_state(LINK_CONNECTED);
      t3_start();
      break;
    case FT_DISC:
      send_control(CTL_UA, RESP);
      disconnected_by(2);
      break;
    case FT_DM:
      disconnected_by(2);
      break;
    case FT_UA:
      Link.remote_busy = 0;
      break;
    case FT_FRMR:
      frame_reject();
      break;
    default:
      break;
  }
}

}  // namespace

void link_input(Frame* frame) {
  const Received rx = classify(frame);
  if (rx.type == FT_REJ) ++rx_rej_frames;
  if (rx.type == FT_FRMR) ++rx_frmr_frames;
  if (Link.state != LINK_DISCONNECTED && addr_differs(frame->source, Link.path.dest)) {
    send_dm_reply(frame);
    return;
  }
  switch (Link.state) {
    case LINK_DISCONNECTED:
      in_disconnected(rx);
      break;
    case LINK_CONNECTING:
      in_connecting(rx);
      break;
    case LINK_DISCONNECTING:
      in_disconnecting(rx);
      break;
    case LINK_CONNECTED:
      in_connected(rx);
      break;
    case LINK_RECOVERY:
      in_recovery(rx);
      break;
    default:
      break;
  }
}

void deliver_info(std::uint8_t* info, std::uint16_t length) {
  cr_to_lf(info, length);
  term_write(static_cast<std::uint8_t>(Settings.normal), reinterpret_cast<const char*>(info), length);
  if (length < 2 || info[0] != '/' || info[1] != '/') return;
  // A command that does not fit the line buffer is refused rather than
  // cut: a shortened file name could name another file. Blanks and line
  // ends at its end do not count.
  std::uint16_t used = length;
  while (used > 2 && (info[used - 1] == ' ' || (info[used - 1] >= 9 && info[used - 1] <= 13))) --used;
  if (used > LINE_MAX - 1) {
    remote_reply(">> Invalid command.\n");
    return;
  }
  char line[LINE_MAX];
  std::memcpy(line, info, used);
  line[used] = '\0';
  remote_command(line + 2);
}
