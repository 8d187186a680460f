// HDLC receiver: edges to frames, and their hand-over.
#pragma once
#include <cstdint>

#include "modem/raw_frame.h"

inline constexpr int RX_BUFFERS = 20;
inline constexpr int RX_BUFFER_BYTES = 404;
inline constexpr int RX_MAX_FRAME = 400;

extern std::uint32_t rx_good;
extern std::uint32_t rx_framing_errors;
extern std::uint32_t rx_checksum_errors;
extern std::uint32_t rx_queue_overflows;
extern std::uint32_t rx_buffer_overflows;

// Set by rx_collect when it ended a reception because carrier had lasted
// too long; service_poll then leaves its reception loop for this pass so
// that the keyboard and the clock are served.
extern std::int16_t rx_cut_off;

void rx_buffers_init();
int rx_collect();
void rx_process();
// Buffer i of the receiver (tests).
RawFrame* rx_buffer(int i);
