// The one connection: its record, the state machine, its timers, outgoing
// text and the I-frame window. Every operation works on a LinkRecord; the
// forms without one work on the program's one Link.
#pragma once
#include <cstdint>

#include "ax25/frame.h"

inline constexpr std::uint16_t LINK_DISCONNECTED = 0, LINK_CONNECTING = 1, LINK_DISCONNECTING = 2, LINK_CONNECTED = 3,
                               LINK_RECOVERY = 4;

// Why the link last went to LINK_DISCONNECTED (LinkRecord.disc_reason).
inline constexpr std::uint8_t DISC_LOCAL = 1, DISC_REMOTE = 2, DISC_TIMEOUT = 3, DISC_REMOTE_BUSY = 4;

inline constexpr int WINDOW_SIZE = 8;  // entries, indexed by sequence number

// The byte queue of outgoing text: heap chunks, newest first.
struct OutChunk {
  OutChunk* older;
  std::uint16_t length;
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};
struct OutQueue {
  OutChunk* newest;
  std::uint32_t count;  // bytes queued: a file sent whole is larger than 16 bits
};

struct LinkRecord {
  Frame path;
  std::uint16_t state;
  std::uint16_t send_next;   // V(S), 0-7
  std::uint16_t recv_next;   // V(R), 0-7
  std::uint16_t queue_next;  // N(S) of the next new I frame
  std::uint32_t t1_deadline;
  std::uint32_t t3_deadline;
  // T1 covers frames still in the transmit queue: it starts again when the
  // burst that carries them ends.
  std::uint8_t t1_burst;
  std::uint16_t unacked;
  std::uint16_t queued;
  std::uint8_t ack_pending;  // 0, CTL_RR or CTL_REJ
  // A REJ has gone out for the sequence error still open: none again until
  // the frame it asked for comes.
  std::uint8_t reject_sent;
  std::uint8_t disc_reason;  // DISC_LOCAL .. DISC_REMOTE_BUSY
  std::uint16_t retries;
  std::uint16_t remote_busy;
  OutQueue out_queue;
  Frame* send_window[WINDOW_SIZE];  // I frames held, by N(S)
  // Stations told of, while busy, for calling: each is named once until
  // the link ends.
  Address callers[8];
  std::uint16_t callers_told;
};
extern LinkRecord Link;
extern std::uint32_t rx_rej_frames;
extern std::uint32_t rx_frmr_frames;
// Queued text and window frames freed, every field and counter 0, nothing
// shown: as before start-up.
void link_record_reset();

// State machine.
int link_connected(const LinkRecord& link);
// 1 when the frame is one of the link's own: from the remote station to the
// link's own call or back, by call sign and SSID, whatever the path it took
// (and a digipeater's repeat of it); else 0.
int link_own_frame(const LinkRecord& link, const Frame* frame);
void link_connect(LinkRecord& link);
void link_disconnect(LinkRecord& link);
void link_input(LinkRecord& link, Frame* frame);
void link_set_state(LinkRecord& link, std::uint16_t new_state);
void send_control(LinkRecord& link, std::uint8_t control, std::uint8_t cmdresp);
void send_dm_reply(const Frame* frame);
void link_poll(LinkRecord& link);
void deliver_info(std::uint8_t* info, std::uint16_t length);

// Timers (link_timers.cpp).
void t1_start(LinkRecord& link);
void t3_start(LinkRecord& link);
void link_timer_event(LinkRecord& link, int kind);  // 1 T1, 3 T3
// A burst has ended (the clock caught up): a T1 that covers its frames
// counts again from now, with the air time a modem beyond the lines still
// needs for them.
void link_burst_ended(LinkRecord& link);
void t1_expiry(LinkRecord& link);
void t3_expiry(LinkRecord& link);
void link_timeout(LinkRecord& link);

// Outgoing data.
int link_send(LinkRecord& link, const std::uint8_t* data, std::uint16_t length);
// Takes up to n of the oldest queued bytes into out; returns how many.
std::uint16_t out_queue_take(LinkRecord& link, std::uint8_t* out, std::uint16_t n);
void out_queue_free(LinkRecord& link);

// The window.
int window_full(const LinkRecord& link);
void link_tick(LinkRecord& link);
void packetise(LinkRecord& link);
void send_iframes(LinkRecord& link);
void ack_frames(LinkRecord& link, int nr);
void window_free_all(LinkRecord& link);
void window_clear(LinkRecord& link);
void window_display(const LinkRecord& link);

// The one link of the program.
inline int link_connected() { return link_connected(Link); }
inline int link_own_frame(const Frame* frame) { return link_own_frame(Link, frame); }
inline void link_connect() { link_connect(Link); }
inline void link_disconnect() { link_disconnect(Link); }
inline void link_input(Frame* frame) { link_input(Link, frame); }
inline void link_timer_event(int kind) { link_timer_event(Link, kind); }
inline void link_timeout() { link_timeout(Link); }
inline void link_set_state(std::uint16_t new_state) { link_set_state(Link, new_state); }
inline void send_control(std::uint8_t control, std::uint8_t cmdresp) { send_control(Link, control, cmdresp); }
inline void link_poll() { link_poll(Link); }
inline void t1_start() { t1_start(Link); }
inline void t3_start() { t3_start(Link); }
inline void link_burst_ended() { link_burst_ended(Link); }
inline int link_send(const std::uint8_t* data, std::uint16_t length) { return link_send(Link, data, length); }
inline int link_send(const char* data, std::uint16_t length) {
  return link_send(Link, reinterpret_cast<const std::uint8_t*>(data), length);
}
inline std::uint16_t out_queue_take(std::uint8_t* out, std::uint16_t n) { return out_queue_take(Link, out, n); }
inline void out_queue_free() { out_queue_free(Link); }
inline int window_full() { return window_full(Link); }
inline void link_tick() { link_tick(Link); }
inline void packetise() { packetise(Link); }
inline void send_iframes() { send_iframes(Link); }
inline void ack_frames(int nr) { ack_frames(Link, nr); }
inline void window_free_all() { window_free_all(Link); }
inline void window_clear() { window_clear(Link); }
inline void window_display() { window_display(Link); }
