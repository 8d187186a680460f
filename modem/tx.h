// HDLC transmitter: the transmit queue and the burst.
#pragma once
#include <cstdint>

#include "modem/raw_frame.h"

inline constexpr int TX_QUEUE_SIZE = 50;
// Bit times of the last burst, up to 65535 (a longer burst shows 65535;
// its clock catch-up counts in 32 bits).
extern std::uint16_t tx_bit_times;
extern std::uint16_t frame_flags;
extern std::uint32_t tx_frames;

void tx_queue_reset();
// Queued frames freed, the counters 0: as before start-up.
void tx_reset();
int tx_queue_frame(RawFrame* frame);  // 1 queued; 0 refused (and freed)
std::uint16_t tx_queue_bytes();
// The i-th frame waiting to be sent (FCS stamped), nullptr past the last.
const RawFrame* tx_queued_frame(int i);
void tx_flush();
// Called after each burst that sent something, once the clock has caught
// up and the queue is empty: the answers to its frames start from here.
using TxBurstEnded = void (*)();
void tx_burst_ended_use(TxBurstEnded ended);
// What a modem beyond the lines (a TNC that puts the frames on its own air
// after it got them) still needs for the last burst, in ms; unset: 0.
using TxAirAfter = std::uint32_t (*)();
void tx_air_after_use(TxAirAfter air);
std::uint32_t tx_air_after_ms();
// Internal steps of the burst, exposed for tests.
std::uint16_t tx_flags(std::uint16_t t, int n);
std::uint16_t tx_frame_bits(std::uint16_t t, const RawFrame* frame);
