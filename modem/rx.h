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

void rx_buffers_init();
int rx_collect();
void rx_process();
// Buffer i of the receiver (tests).
RawFrame* rx_buffer(int i);
