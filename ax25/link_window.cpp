// The I-frame window: cutting queued text into frames, sending them,
// freeing the acknowledged ones, and the indicator on the status line.
#include <cstdlib>
#include <cstring>

#include "ax25/link.h"
#include "config/settings.h"
#include "ui/video.h"

namespace {

constexpr std::uint8_t RESP = 2;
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
bool nr_in_window(int nr) {
  const int oldest = seq(Link.send_next - Link.unacked);
  return seq(nr - oldest) <= Link.unacked;
}

}  // namespace

int window_full() { return Link.queued >= max_frames() ? 1 : 0; }

void link_tick() {
  packetise();
  send_iframes();
  if (Link.ack_pending != 0) send_control(Link.ack_pending, RESP);
}

void packetise() {
  while (!window_full() && Link.out_queue.count > 0) {
    if (send_window[Link.queue_next] != nullptr) break;  // never overwrite a frame
    const std::uint16_t n = Link.out_queue.count < frame_size() ? Link.out_queue.count : frame_size();
    Frame* frame = frame_alloc(n);
    // Without memory the text stays queued and is tried again next pass.
    if (frame == nullptr) break;
    std::memcpy(static_cast<void*>(frame), &Link.path, sizeof(Frame));
    frame->info_len = static_cast<std::int16_t>(n);
    frame->pid = 0xF0;
    frame->cmdresp = 1;
    frame->control = static_cast<std::uint8_t>(Link.recv_next << 5 | Link.queue_next << 1);
    out_queue_take(frame->info(), n);
    send_window[Link.queue_next] = frame;
    Link.queue_next = seq(Link.queue_next + 1);
    ++Link.queued;
    window_display();
  }
}

void send_iframes() {
  if (!link_connected() || Link.remote_busy != 0) return;
  std::uint16_t s = Link.send_next;
  while (send_window[s] != nullptr && Link.unacked < Link.queued) {
    Frame* frame = send_window[s];
    frame->control = static_cast<std::uint8_t>(Link.recv_next << 5 | s << 1);
    frame_send(frame);
    Link.ack_pending = 0;
    ++Link.unacked;
    if (Link.t1_deadline == 0) {
      t1_start();
      Link.t3_deadline = 0;
    }
    s = seq(s + 1);
  }
  Link.send_next = s;
}

void ack_frames(int nr) {
  nr &= 7;
  // An N(R) outside the sent frames is ignored: it must never free a frame
  // that has not gone out.
  if (!nr_in_window(nr)) return;
  bool freed = false;
  std::uint16_t s = seq(nr - 1);
  while (Link.unacked > 0 && send_window[s] != nullptr) {
    frame_free(send_window[s]);
    send_window[s] = nullptr;
    --Link.unacked;
    --Link.queued;
    freed = true;
    s = seq(s - 1);
  }
  if (freed) Link.retries = 0;
  if (Link.unacked == 0) {
    Link.t1_deadline = 0;
    t3_start();
  } else if (freed) {
    t1_start();
  }
  window_display();
}

void window_free_all() {
  for (Frame*& entry : send_window) {
    frame_free(entry);
    entry = nullptr;
  }
  Link.unacked = 0;
  Link.queued = 0;
  window_display();
}

void window_clear() {
  for (Frame*& entry : send_window) entry = nullptr;
}

void window_display() {
  char text[9];
  for (int s = 0; s < 8; ++s) {
    if (link_connected()) {
      text[s] = send_window[s] != nullptr ? '*' : '-';
    } else {
      text[s] = ' ';
    }
  }
  text[8] = '\0';
  save_cursor();
  put_field(64, 24, 8, 0x70, text);
  restore_cursor();
}
