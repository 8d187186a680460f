// The one connection: its record, the state machine, outgoing text and the
// I-frame window.
#pragma once
#include <cstdint>

#include "ax25/frame.h"

inline constexpr std::uint16_t LINK_DISCONNECTED = 0, LINK_CONNECTING = 1, LINK_DISCONNECTING = 2,
                               LINK_CONNECTED = 3, LINK_RECOVERY = 4;

// The byte queue of outgoing text: heap chunks, newest first.
struct OutChunk {
  OutChunk* older;
  std::uint16_t length;
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};
struct OutQueue {
  OutChunk* newest;
  std::uint16_t count;  // bytes queued
};

struct LinkRecord {
  Frame path;
  std::uint16_t state;
  std::uint16_t send_next;   // V(S), 0-7
  std::uint16_t recv_next;   // V(R), 0-7
  std::uint16_t queue_next;  // N(S) of the next new I frame
  std::uint32_t t1_deadline;
  std::uint32_t t3_deadline;
  std::uint16_t unacked;
  std::uint16_t queued;
  std::uint8_t ack_pending;  // 0, 0x01 RR, 0x09 REJ
  std::uint8_t disc_reason;  // 1 local, 2 remote, 3 timeout, 4 remote busy
  std::uint16_t retries;
  std::uint16_t remote_busy;
  OutQueue out_queue;
};
extern LinkRecord Link;
extern Frame* send_window[8];
extern std::uint32_t rx_rej_frames;
extern std::uint32_t rx_frmr_frames;
// Queued text and window frames freed, every field and counter 0, nothing
// shown: as before start-up.
void link_record_reset();

// State machine.
int link_connected();
void link_connect();
void link_disconnect();
void link_input(Frame* frame);
void link_timer_event(int kind);
void link_timeout();
void link_set_state(std::uint16_t new_state);
void send_control(std::uint8_t control, std::uint8_t cmdresp);
void send_dm_reply(const Frame* frame);
void link_poll();
void t1_start();
void t3_start();
void deliver_info(std::uint8_t* info, std::uint16_t length);

// Outgoing data.
int link_send(const std::uint8_t* data, std::uint16_t length);
inline int link_send(const char* data, std::uint16_t length) {
  return link_send(reinterpret_cast<const std::uint8_t*>(data), length);
}
// Takes up to n of the oldest queued bytes into out; returns how many.
std::uint16_t out_queue_take(std::uint8_t* out, std::uint16_t n);
void out_queue_free();

// The window.
int window_full();
void link_tick();
void packetise();
void send_iframes();
void ack_frames(int nr);
void window_free_all();
void window_clear();
void window_display();
