// The I-frame window: cutting queued text into frames, sending them,
// freeing the acknowledged ones, and the indicator on the status line.
#include <cstdlib>
#include <cstring>

#include "ax25/link.h"
#include "ax25/link_events.h"
#include "config/settings.h"

namespace {

constexpr int WINDOW_MAX = 7;  // one entry always stays empty
constexpr int INFO_MAX = 256;

std::uint16_t seq(int n) { return static_cast<std::uint16_t>(n & 7); }

int max_frames() {
  if (Settings.maxframe < 1) return 1;
  return Settings.maxframe > WINDOW_MAX ? WINDOW_MAX : Settings.maxframe;
}

std::uint16_t frame_size() {
  if (Settings.paclen < 1) return 1;
  return static_cast<std::uint16_t>(Settings.paclen > INFO_MAX ? INFO_MAX : Settings.paclen);
}

// True when nr lies between the oldest unacknowledged frame and send_next.
bool nr_in_window(const LinkRecord& link, int nr) {
  const int oldest = seq(link.send_next - link.unacked);
  return seq(nr - oldest) <= link.unacked;
}

}  // namespace

int window_full(const LinkRecord& link) { return link.queued >= max_frames() ? 1 : 0; }

void link_tick(LinkRecord& link) {
  packetise(link);
  send_iframes(link);
  if (link.ack_pending != 0) send_control(link, link.ack_pending, RESP);
}

void packetise(LinkRecord& link) {
  while (!window_full(link) && link.out_queue.count > 0) {
    if (link.send_window[link.queue_next] != nullptr) break;  // never overwrite a frame
    const auto n =
        static_cast<std::uint16_t>(link.out_queue.count < frame_size() ? link.out_queue.count : frame_size());
    Frame* frame = frame_alloc(n);
    // Without memory the text stays queued and is tried again next pass.
    if (frame == nullptr) break;
    std::memcpy(static_cast<void*>(frame), &link.path, sizeof(Frame));
    frame->info_len = static_cast<std::int16_t>(n);
    frame->pid = 0xF0;
    frame->cmdresp = CMD;
    frame->control = static_cast<std::uint8_t>(link.recv_next << NR_SHIFT | link.queue_next << NS_SHIFT);
    out_queue_take(link, frame->info(), n);
    link.send_window[link.queue_next] = frame;
    link.queue_next = seq(link.queue_next + 1);
    ++link.queued;
    window_display(link);
  }
}

void send_iframes(LinkRecord& link) {
  if (!link_connected(link) || link.remote_busy != 0) return;
  std::uint16_t s = link.send_next;
  while (link.send_window[s] != nullptr && link.unacked < link.queued) {
    Frame* frame = link.send_window[s];
    frame->control = static_cast<std::uint8_t>(link.recv_next << NR_SHIFT | s << NS_SHIFT);
    frame_send(frame);
    link.ack_pending = 0;
    ++link.unacked;
    if (link.t1_deadline == 0) {
      t1_start(link);
      link.t3_deadline = 0;
    } else {
      link.t1_burst = 1;  // T1 waits for this frame's answer too
    }
    s = seq(s + 1);
  }
  link.send_next = s;
}

void ack_frames(LinkRecord& link, int nr) {
  nr &= 7;
  // An N(R) outside the sent frames is ignored: it must never free a frame
  // that has not gone out.
  if (!nr_in_window(link, nr)) return;
  bool freed = false;
  std::uint16_t s = seq(nr - 1);
  while (link.unacked > 0 && link.send_window[s] != nullptr) {
    frame_free(link.send_window[s]);
    link.send_window[s] = nullptr;
    --link.unacked;
    --link.queued;
    freed = true;
    s = seq(s - 1);
  }
  if (freed) link.retries = 0;
  if (link.unacked == 0) {
    link.t1_deadline = 0;
    t3_start(link);
  } else if (freed) {
    t1_start(link);
  }
  window_display(link);
}

void window_free_all(LinkRecord& link) {
  for (Frame*& entry : link.send_window) {
    frame_free(entry);
    entry = nullptr;
  }
  link.unacked = 0;
  link.queued = 0;
  window_display(link);
}

void window_clear(LinkRecord& link) {
  for (Frame*& entry : link.send_window) entry = nullptr;
}

void window_display(const LinkRecord& link) {
  char text[9];
  for (int s = 0; s < WINDOW_SIZE; ++s) {
    if (link_connected(link)) {
      text[s] = link.send_window[s] != nullptr ? '*' : '-';
    } else {
      text[s] = ' ';
    }
  }
  text[8] = '\0';
  if (link_events().window_field != nullptr) link_events().window_field(text);
}
