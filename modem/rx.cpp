// HDLC receiver: the edges of the receive line timed against counter 0,
// turned into bits, bytes and frames in 20 fixed buffers; then their
// hand-over to whoever takes them.
#include "modem/rx.h"

#include <array>
#include <cstdlib>

#include "modem/modem_lines.h"
#include "modem/out_of_memory.h"
#include "pc/pc.h"

std::uint32_t rx_good;
std::uint32_t rx_framing_errors;
std::uint32_t rx_checksum_errors;
std::uint32_t rx_queue_overflows;
std::uint32_t rx_buffer_overflows;
std::int16_t rx_cut_off;

namespace {

std::array<RawFrame*, RX_BUFFERS> rx_buffers;
std::uint16_t rx_collected;
RxHandOver hand_over = nullptr;

}  // namespace

// Once per run; a second call keeps the buffers it made the first time.
void rx_buffers_init() {
  for (RawFrame*& buffer : rx_buffers) {
    if (buffer == nullptr) buffer = static_cast<RawFrame*>(std::malloc(RX_BUFFER_BYTES));
    if (buffer == nullptr) out_of_memory();
    buffer->length = 0;
  }
  rx_collected = 0;
}

RawFrame* rx_buffer(int i) { return rx_buffers[i]; }

void rx_hand_over_use(RxHandOver take) { hand_over = take; }

// Between two edge waits nothing but the line and counter routines runs:
// an edge that comes before the next wait has taken its reference is lost.
int rx_collect() {
  std::uint16_t t = pit_read();
  modem_activity(0, 1);
  std::uint32_t bit_times = 0;
  std::uint32_t since_good = 0;  // bit times since the last good frame
  bool in_frame = false;
  rx_cut_off = 0;
  pc::cli();
  for (;;) {
    if (rx_collected == RX_BUFFERS) {
      ++rx_queue_overflows;
      break;
    }
    std::uint8_t* const start = rx_buffers[rx_collected]->bytes();
    std::uint8_t* put = start;
    unsigned acc = 0;
    int nbits = 0;
    bool next_buffer = false;
    while (!next_buffer) {
      if (since_good >= RX_CUT_OFF_BIT_TIMES && !(in_frame && put != start)) {
        rx_cut_off = 1;
        goto end;
      }
      if (carrier_detect() == 0) goto end;
      const std::uint16_t c = pit_wait_rx_edge(static_cast<std::uint16_t>(t - RX_TIMEOUT_UNITS));
      const int k = rx_interval_bits(static_cast<std::uint16_t>(t - c));
      bit_times += static_cast<std::uint32_t>(k);
      since_good += static_cast<std::uint32_t>(k);
      t = c;
      const int n = k - 1;  // 1 bits before the 0 that this edge stands for
      if (n > 6) {          // an abort, or an idle line
        in_frame = false;
        continue;
      }
      if (n == 6) {  // a flag
        if (in_frame && put != start) {
          if (nbits == 1) {
            // The closing flag's first 0 is the one bit in acc.
            rx_buffers[rx_collected]->length = static_cast<std::uint16_t>(put - start);
            if (fcs_good(rx_buffers[rx_collected]) == 1) since_good = 0;
            ++rx_collected;
            next_buffer = true;
            continue;
          }
          ++rx_framing_errors;
        }
        in_frame = true;
        put = start;
        acc = 0;
        nbits = 0;
      } else if (n >= 0) {
        if (in_frame) {
          // After five 1 bits the 0 is a stuffed bit and is dropped.
          const int bits = n == 5 ? 5 : n + 1;
          for (int i = 0; i < bits; ++i) {
            acc = (acc >> 1) | (i < n ? 0x80u : 0u);
            if (++nbits == 8) {
              *put++ = static_cast<std::uint8_t>(acc);
              acc = 0;
              nbits = 0;
            }
          }
        }
      } else {  // shorter than half a bit: a glitch
        in_frame = false;
      }
      if (put - start > RX_MAX_FRAME) {
        ++rx_buffer_overflows;
        in_frame = false;
        next_buffer = true;  // the same buffer starts again
      }
    }
  }
end:
  pc::sti();
  modem_activity(0, 0);
  clock_catch_up_long(bit_times);
  return rx_collected;
}

void rx_process() {
  for (std::uint16_t i = 0; i < rx_collected; ++i) {
    RawFrame* frame = rx_buffers[i];
    const int good = fcs_check(frame) == 1 ? 1 : 0;
    if (good != 0)
      ++rx_good;
    else
      ++rx_checksum_errors;
    if (hand_over != nullptr) hand_over(frame, good);
  }
  rx_collected = 0;
}

void rx_reset() {
  for (RawFrame*& buffer : rx_buffers) {
    std::free(buffer);
    buffer = nullptr;
  }
  rx_collected = 0;
  rx_good = rx_framing_errors = rx_checksum_errors = 0;
  rx_queue_overflows = rx_buffer_overflows = 0;
  rx_cut_off = 0;
}
