// Received frames addressed to this station: one handler per link state,
// each a switch on the frame type in the order of the state table.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "ax25/link_events.h"
#include "remote/line_ends.h"

namespace {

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
  rx.nr = frame->control >> NR_SHIFT;
  rx.ns = (frame->control >> NS_SHIFT) & 7;
  const bool pf = (frame->control & PF) != 0;
  rx.poll = pf && frame->cmdresp == CMD;
  rx.final = pf && frame->cmdresp != CMD;
  return rx;
}

void rewind_window(LinkRecord& link) {
  link.send_next = static_cast<std::uint16_t>((link.send_next - link.unacked) & 7);
  link.unacked = 0;
}

void t1_start_if_stopped(LinkRecord& link) {
  if (link.t1_deadline == 0) t1_start(link);
}

// The answer to this station's poll: back to normal when nothing is left
// out, else everything unacknowledged goes again.
void poll_answered(LinkRecord& link) {
  link.t1_deadline = 0;
  if (link.unacked == 0) {
    link_set_state(link, LINK_CONNECTED);
    t3_start(link);
  } else {
    rewind_window(link);
  }
}

void answer_poll(LinkRecord& link, const Received& rx) {
  if (rx.poll) send_control(link, CTL_RR | PF, RESP);
}

// A station that calls while the link is busy gets its DM; the operator
// hears of it once, and of no more than the list holds, so a flood of
// callers cannot fill the window.
void tell_caller(LinkRecord& link, const Frame* frame) {
  for (std::uint16_t i = 0; i < link.callers_told; ++i)
    if (addr_differs(link.callers[i], frame->source) == 0) return;
  if (link.callers_told >= std::size(link.callers)) return;
  link.callers[link.callers_told++] = frame->source;
  char text[40];
  std::snprintf(text, sizeof text, "***** %s tried to connect\n", format_call(frame->source));
  if (link_events().notice != nullptr) link_events().notice(text, 1);
}

void frame_reject(LinkRecord& link) {
  if (link_events().notice != nullptr)
    link_events().notice("** Fatal -- Frame reject received.  Resetting link...\n", 0);
  link_set_state(link, LINK_CONNECTING);
  link_connect(link);
}

void accept_remote_connect(LinkRecord& link, const Frame* sabm) {
  reverse_path(link.path, *sabm);
  link.path.pid = 0xF0;
  link_set_state(link, LINK_CONNECTED);
  send_control(link, CTL_UA | PF, RESP);
  send_ctext();
  t3_start(link);
}

void disconnected_by(LinkRecord& link, std::uint8_t reason) {
  link.disc_reason = reason;
  link_set_state(link, LINK_DISCONNECTED);
}

// An I frame in either connected state. The acknowledgement is settled
// before the text is delivered, since a remote command may change the link.
void iframe_received(LinkRecord& link, const Received& rx, bool recovering) {
  ack_frames(link, rx.nr);
  if (recovering) t1_start_if_stopped(link);
  if (rx.ns == link.recv_next) {
    link.recv_next = static_cast<std::uint16_t>((link.recv_next + 1) & 7);
    link.reject_sent = 0;
    if (rx.poll) {
      send_control(link, CTL_RR | PF, RESP);
    } else {
      link.ack_pending = CTL_RR;
    }
    deliver_info(rx.frame->info(), static_cast<std::uint16_t>(rx.frame->info_len));
  } else if (rx.poll) {
    send_control(link, CTL_REJ | PF, RESP);
  } else if (link.reject_sent == 0) {
    // Every frame after a lost one is out of sequence; asking once is
    // enough, since each REJ makes the sender go back and send them all
    // again (a frame modem hands them on one reception each).
    link.ack_pending = CTL_REJ;
  }
}

void in_disconnected(LinkRecord& link, const Received& rx) {
  switch (rx.type) {
    case FT_SABM: accept_remote_connect(link, rx.frame); break;
    case FT_DM: break;
    default:
      if (rx.poll) send_dm_reply(rx.frame);
      break;
  }
}

void in_connecting(LinkRecord& link, const Received& rx) {
  switch (rx.type) {
    case FT_UA:
      link_set_state(link, LINK_CONNECTED);
      t3_start(link);
      break;
    case FT_SABM:
      send_control(link, CTL_UA | PF, RESP);
      link_set_state(link, LINK_CONNECTED);
      send_ctext();
      t3_start(link);
      break;
    case FT_DM: disconnected_by(link, DISC_REMOTE_BUSY); break;
    case FT_DISC:
      send_control(link, CTL_DM | PF, RESP);
      disconnected_by(link, DISC_REMOTE_BUSY);
      break;
    default: break;
  }
}

void in_disconnecting(LinkRecord& link, const Received& rx) {
  switch (rx.type) {
    case FT_UA:
    case FT_DM: disconnected_by(link, DISC_LOCAL); break;
    case FT_SABM: send_control(link, CTL_DM | PF, RESP); break;
    case FT_DISC: send_control(link, CTL_UA | PF, RESP); break;
    default:
      if (rx.poll) {
        send_control(link, CTL_DM | PF, RESP);
        disconnected_by(link, DISC_LOCAL);
      }
      break;
  }
}

void in_connected(LinkRecord& link, const Received& rx) {
  switch (rx.type) {
    case FT_I: iframe_received(link, rx, false); break;
    case FT_RR:
    case FT_RNR:
      link.remote_busy = rx.type == FT_RNR ? 1 : 0;
      ack_frames(link, rx.nr);
      answer_poll(link, rx);
      break;
    case FT_REJ:
      ack_frames(link, rx.nr);
      link.t1_deadline = 0;
      rewind_window(link);
      link.remote_busy = 0;
      t3_start(link);
      answer_poll(link, rx);
      break;
    case FT_SABM:
      send_control(link, CTL_UA | PF, RESP);
      t3_start(link);
      break;
    case FT_DISC:
      send_control(link, CTL_UA | PF, RESP);
      disconnected_by(link, DISC_REMOTE);
      break;
    case FT_DM: disconnected_by(link, DISC_REMOTE); break;
    case FT_UA: link.remote_busy = 0; break;
    case FT_FRMR: frame_reject(link); break;
    default: break;
  }
}

void in_recovery(LinkRecord& link, const Received& rx) {
  switch (rx.type) {
    case FT_I: iframe_received(link, rx, true); break;
    case FT_RR:
    case FT_RNR:
      link.remote_busy = rx.type == FT_RNR ? 1 : 0;
      ack_frames(link, rx.nr);
      if (rx.final) {
        poll_answered(link);
      } else {
        t1_start_if_stopped(link);
        answer_poll(link, rx);
      }
      break;
    case FT_REJ:
      ack_frames(link, rx.nr);
      if (rx.final) {
        poll_answered(link);
      } else {
        rewind_window(link);
        t1_start_if_stopped(link);
        answer_poll(link, rx);
      }
      link.remote_busy = 0;
      break;
    case FT_SABM:
      send_control(link, CTL_UA | PF, RESP);
      link_set_state(link, LINK_CONNECTED);
      t3_start(link);
      break;
    case FT_DISC:
      send_control(link, CTL_UA, RESP);
      disconnected_by(link, DISC_REMOTE);
      break;
    case FT_DM: disconnected_by(link, DISC_REMOTE); break;
    case FT_UA: link.remote_busy = 0; break;
    case FT_FRMR: frame_reject(link); break;
    default: break;
  }
}

}  // namespace

void link_input(LinkRecord& link, Frame* frame) {
  const Received rx = classify(frame);
  if (rx.type == FT_REJ) ++rx_rej_frames;
  if (rx.type == FT_FRMR) ++rx_frmr_frames;
  if (link.state != LINK_DISCONNECTED && addr_differs(frame->source, link.path.dest)) {
    send_dm_reply(frame);
    if (rx.type == FT_SABM) tell_caller(link, frame);
    return;
  }
  switch (link.state) {
    case LINK_DISCONNECTED: in_disconnected(link, rx); break;
    case LINK_CONNECTING: in_connecting(link, rx); break;
    case LINK_DISCONNECTING: in_disconnecting(link, rx); break;
    case LINK_CONNECTED: in_connected(link, rx); break;
    case LINK_RECOVERY: in_recovery(link, rx); break;
    default: break;
  }
}

void deliver_info(std::uint8_t* info, std::uint16_t length) {
  cr_to_lf(info, length);
  if (link_events().received_text != nullptr) link_events().received_text(reinterpret_cast<const char*>(info), length);
  if (length < 2 || info[0] != '/' || info[1] != '/') return;
  // A command that does not fit the line buffer is refused rather than
  // cut: a shortened file name could name another file. Blanks and line
  // ends at its end do not count.
  std::uint16_t used = length;
  while (used > 2 && (info[used - 1] == ' ' || (info[used - 1] >= 9 && info[used - 1] <= 13))) --used;
  if (used > LINE_MAX - 1) {
    if (link_events().remote_reply != nullptr) link_events().remote_reply(">> Invalid command.\n");
    return;
  }
  char line[LINE_MAX];
  std::memcpy(line, info, used);
  line[used] = '\0';
  if (link_events().remote_command != nullptr) link_events().remote_command(line + 2);
}
