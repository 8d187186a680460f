// HDLC transmitter: the queue of frames waiting for a burst, and the burst
// itself, timed transition by transition against counter 0.
#include "modem/tx.h"

#include <array>
#include <cstdlib>

#include "config/settings.h"
#include "modem/modem_lines.h"
#include "pc/pc.h"

std::uint16_t tx_bit_times;
std::uint16_t frame_flags;
std::uint32_t tx_frames;

namespace {

struct TxQueue {
  std::array<RawFrame*, TX_QUEUE_SIZE> frames{};
  std::uint16_t count = 0;
  std::uint16_t bytes = 0;
  // Bit times of the burst so far. A long burst does not fit the 16-bit
  // tx_bit_times, and the clock is made up from this count.
  std::uint32_t burst_bit_times = 0;
};
TxQueue txq;

struct TxHooks {
  TxBurstEnded ended = nullptr;
  TxAirAfter air_after = nullptr;
};
TxHooks hooks;

// Each due time follows from the one before, never from when the previous
// transition really came, so a late one does not move the rest.
std::uint16_t toggle_after(std::uint16_t t, unsigned bits) {
  t = static_cast<std::uint16_t>(t - bits * BIT_UNITS);
  pit_wait_toggle_tx(t);
  txq.burst_bit_times += bits;
  return t;
}

}  // namespace

void tx_queue_reset() {
  txq.count = 0;
  txq.bytes = 0;
}

const RawFrame* tx_queued_frame(int i) { return i >= 0 && i < txq.count ? txq.frames[i] : nullptr; }

int tx_queue_frame(RawFrame* frame) {
  if (txq.count == TX_QUEUE_SIZE) {
    std::free(frame);  // nobody else would: the builder does not look
    return 0;
  }
  fcs_check(frame);
  txq.bytes = static_cast<std::uint16_t>(txq.bytes + frame->length);
  txq.frames[txq.count++] = frame;
  return 1;
}

std::uint16_t tx_queue_bytes() { return txq.bytes; }

std::uint16_t tx_flags(std::uint16_t t, int n) {
  for (int i = 0; i < n; ++i) {
    t = toggle_after(t, 1);  // the flag's first bit, a 0
    t = toggle_after(t, 7);  // six 1 bits, then the closing 0
  }
  return t;
}

// NRZI with bit stuffing, least significant bit first: a 0 bit is a
// transition, a 1 bit a bit time without one. `ones` counts the bit times
// since the last transition.
std::uint16_t tx_frame_bits(std::uint16_t t, const RawFrame* frame) {
  const std::uint8_t* next = frame->bytes();
  const std::uint8_t* const end = next + frame->length;
  unsigned ones = 0;
  while (next != end) {
    unsigned byte = *next++;
    int left = 8;
    while (left > 0) {
      ++ones;
      if (ones < 6 && (byte & 1) != 0) {
        byte >>= 1;
        --left;
        continue;
      }
      // At six, five 1 bits have gone out and this bit time carries the
      // stuffed 0; the bit taken waits for the next round.
      if (ones != 6) {
        byte >>= 1;
        --left;
      }
      t = toggle_after(t, ones);
      ones = 0;
    }
  }
  if (ones == 5) return toggle_after(t, 6);
  // The remaining 1 bits are time the next flag's first wait includes.
  txq.burst_bit_times += ones;
  return static_cast<std::uint16_t>(t - ones * BIT_UNITS);
}

void tx_flush() {
  if (txq.count == 0) return;
  ptt_set(1);
  std::uint16_t t = pit_read();
  tx_bit_times = 0;
  txq.burst_bit_times = 0;
  pc::cli();
  t = tx_flags(t, Settings.txdelay);
  for (std::uint16_t i = 0; i < txq.count; ++i) {
    t = tx_frame_bits(t, txq.frames[i]);
    t = tx_flags(t, frame_flags);
  }
  ptt_set(0);
  pc::sti();
  tx_bit_times = static_cast<std::uint16_t>(txq.burst_bit_times > 0xFFFF ? 0xFFFF : txq.burst_bit_times);
  clock_catch_up_long(txq.burst_bit_times);
  for (std::uint16_t i = 0; i < txq.count; ++i) std::free(txq.frames[i]);
  tx_frames += txq.count;
  txq.count = 0;
  txq.bytes = 0;
  if (hooks.ended != nullptr) hooks.ended();
}

void tx_burst_ended_use(TxBurstEnded ended) { hooks.ended = ended; }

void tx_air_after_use(TxAirAfter air) { hooks.air_after = air; }

std::uint32_t tx_air_after_ms() { return hooks.air_after != nullptr ? hooks.air_after() : 0; }

void tx_reset() {
  for (std::uint16_t i = 0; i < txq.count; ++i) std::free(txq.frames[i]);
  txq = TxQueue{};
  hooks = TxHooks{};
  tx_bit_times = 0;
  frame_flags = 0;
  tx_frames = 0;
}
