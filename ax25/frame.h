// The decoded frame record, parsing and building, receive dispatch, and the
// digipeater path operations on it.
#pragma once
#include <cstdint>

#include "ax25/address.h"
#include "modem/raw_frame.h"

inline constexpr int MAX_DIGIS = 6;

// A decoded frame: this header followed directly by info_len info bytes in
// the same heap block. The header alone is also a path template.
struct Frame {
  Address dest;
  Address source;
  Address digis[MAX_DIGIS];
  std::uint8_t repeated[MAX_DIGIS];
  std::int16_t ndigis;
  std::uint8_t cmdresp;  // CMD, RESP, or 0 for both or neither C bit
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

// Control bytes from named parts: the frame type, the P/F bit and, in I
// and S frames, N(R) and N(S) shifted into place.
inline constexpr std::uint8_t CTL_I = 0x00, CTL_RR = 0x01, CTL_RNR = 0x05, CTL_REJ = 0x09, CTL_UI = 0x03, CTL_DM = 0x0F,
                              CTL_SABM = 0x2F, CTL_DISC = 0x43, CTL_UA = 0x63, CTL_FRMR = 0x87;
inline constexpr std::uint8_t PF = 0x10;
inline constexpr int NR_SHIFT = 5, NS_SHIFT = 1;
// Frame.cmdresp.
inline constexpr std::uint8_t CMD = 1, RESP = 2;

// Frame types of frame_type(): the control byte without P/F and numbers.
inline constexpr std::uint8_t FT_I = CTL_I, FT_RR = CTL_RR, FT_RNR = CTL_RNR, FT_REJ = CTL_REJ, FT_UI = CTL_UI,
                              FT_DM = CTL_DM, FT_SABM = CTL_SABM, FT_DISC = CTL_DISC, FT_UA = CTL_UA,
                              FT_FRMR = CTL_FRMR;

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
