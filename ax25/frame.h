// The decoded frame record, parsing and building, receive dispatch, and the
// digipeater path operations on it.
#pragma once
#include <cstdint>

#include "ax25/address.h"
#include "modem/raw_frame.h"

// A decoded frame: this header followed directly by info_len info bytes in
// the same heap block. The header alone is also a path template.
struct Frame {
  Address dest;
  Address source;
  Address digis[7];
  std::uint8_t repeated[7];
  std::int16_t ndigis;
  std::uint8_t cmdresp;   // 1 command, 2 response, 0 both or neither C bit
  std::uint8_t control;
  std::uint8_t pid;
  std::int16_t info_len;  // 0..256
  std::uint8_t* info() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  const std::uint8_t* info() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
};

// A zeroed Frame with room for n info bytes (malloc; free with frame_free),
// or nullptr when memory is exhausted.
Frame* frame_alloc(int n);
void frame_free(Frame* frame);

// Frame types of frame_type().
inline constexpr std::uint8_t FT_I = 0x00, FT_RR = 0x01, FT_RNR = 0x05, FT_REJ = 0x09, FT_UI = 0x03,
                              FT_DM = 0x0F, FT_SABM = 0x2F, FT_DISC = 0x43, FT_UA = 0x63, FT_FRMR = 0x87;

std::uint8_t frame_type(std::uint8_t control);
Frame* frame_parse(const RawFrame* raw);  // nullptr when rejected
// Builds the RawFrame (C bit in the destination for cmdresp 1, else in the
// source) and queues it. Without memory for it, or with the queue full, the
// frame is not sent and nothing is said: the link's retry timer covers it.
void frame_send(const Frame* frame);
int frame_for_me(const Frame* frame);
void frame_received(const RawFrame* raw);

// Paths (the dest, digis and ndigis of a record).
int parse_path(const char* text, Frame& frame);  // 1 = valid
const char* format_path(const Frame& frame);     // static buffer
void reverse_path(Frame& out, const Frame& in);
