// HDLC receiver: edges to frames, and their hand-over.
#pragma once
#include <cstdint>

#include "modem/modem_lines.h"
#include "modem/raw_frame.h"

inline constexpr int RX_BUFFERS = 20;
inline constexpr int RX_BUFFER_BYTES = 404;
inline constexpr int RX_MAX_FRAME = 400;
// A reception ends once this many bit times (4 s) have passed without a
// good frame, even while carrier stays: a channel that never clears, noise,
// or a wrong carrier sense must not keep the keyboard and the clock
// unserved. A frame being collected when the time runs out may finish: the
// buffer's length limit bounds it (under 3900 bit times), and so a long
// preamble before the longest frame is not cut either. Between the good
// frames of a burst lie two flags, so a burst of good frames is never cut;
// it ends when the buffers fill.
inline constexpr std::uint32_t RX_CUT_OFF_BIT_TIMES = 4800;

// An interval between two edges in whole bit times, rounded to the nearest.
inline int rx_interval_bits(std::uint16_t interval) {
  return (static_cast<int>(interval) + HALF_BIT_UNITS) / BIT_UNITS;
}

extern std::uint32_t rx_good;
extern std::uint32_t rx_framing_errors;
extern std::uint32_t rx_checksum_errors;
extern std::uint32_t rx_queue_overflows;
extern std::uint32_t rx_buffer_overflows;

// Set by rx_collect when it ended a reception because carrier had lasted
// too long; service_poll then leaves its reception loop for this pass so
// that the keyboard and the clock are served.
extern std::int16_t rx_cut_off;

// Who takes each frame rx_process hands over, in the order received: good
// 1 when its FCS is right, 0 when not (what to do with those is the
// taker's choice). Set at start-up; nullptr: frames are only counted.
using RxHandOver = void (*)(const RawFrame* frame, int good);
void rx_hand_over_use(RxHandOver take);

void rx_buffers_init();
// Buffers freed, the counters 0: as before start-up (the taker stays).
void rx_reset();
int rx_collect();
void rx_process();
// Buffer i of the receiver (tests).
RawFrame* rx_buffer(int i);
