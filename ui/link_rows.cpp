// The link's rows on the status screen, read from the link record.
#include "ui/link_rows.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ax25/address.h"
#include "ax25/link.h"
#include "ui/video.h"

namespace {

const char* state_word(std::uint16_t state) {
  // Indexed by the state number, so the order must follow the LINK_ constants, with LINK_RECOVERY
  // last.
  static const char* const words[] = {"disconnected", "connecting", "disconnecting", "connected", "timer recovery"};
  return state <= LINK_RECOVERY ? words[state] : "unknown";
}

// The time a running timer has left, in tenths of a second rounded (a tick
// is 65536 counts of the 1193182 Hz clock); "stopped" when it is not
// running, 0.0 when it is due.
void time_left(std::uint32_t deadline, std::uint32_t now, char* out, std::size_t size) {
  // A deadline of 0 is reserved for a stopped timer.
  if (deadline == 0) {
    std::snprintf(out, size, "stopped");
    return;
  }
  // Compared first, because the unsigned difference would wrap to a huge value once the deadline
  // has passed.
  const std::uint64_t ticks = deadline > now ? deadline - now : 0;
  // 655360 is 65536 times ten, and 596591 is half the divisor, for rounding. 18 ticks give
  // 12393071 / 1193182 = 10, shown as 1.0 s. The product needs 64 bits from 6554 ticks on.
  const std::uint64_t tenths = (ticks * 655360u + 596591u) / 1193182u;
  std::snprintf(out, size, "%lu.%lu s", static_cast<unsigned long>(tenths / 10),
                static_cast<unsigned long>(tenths % 10));
}

}  // namespace

void link_rows(char rows[LINK_ROWS][LINK_ROW_SIZE]) {
  // Emptied first, so the early returns leave valid strings.
  for (int i = 0; i < LINK_ROWS; ++i) rows[i][0] = '\0';
  const LinkRecord& link = Link;
  if (link.state == LINK_DISCONNECTED) {
    std::snprintf(rows[0], LINK_ROW_SIZE, "|      Link disconnected");
    return;
  }
  // The mask handles the wrap: V(S) 1 with 3 outstanding gives 6.
  const auto acked = static_cast<std::uint16_t>((link.send_next - link.unacked) & 7);  // V(A)
  std::snprintf(rows[0], LINK_ROW_SIZE, "|      Link %s  V(S) %u  V(R) %u  V(A) %u  outstanding %u  retries %u",
                state_word(link.state), static_cast<unsigned>(link.send_next & 7),
                static_cast<unsigned>(link.recv_next & 7), static_cast<unsigned>(acked),
                static_cast<unsigned>(link.unacked), static_cast<unsigned>(link.retries));
  // Read once, so both timers are measured from the same moment.
  const std::uint32_t now = read_ticks();
  char t1[24], t3[24];
  time_left(link.t1_deadline, now, t1, sizeof t1);
  time_left(link.t3_deadline, now, t3, sizeof t3);
  std::snprintf(rows[1], LINK_ROW_SIZE, "|      Station %s  T1 %s  T3 %s", format_call(link.path.dest), t1, t3);
  // Held within 0 to MAX_DIGIS before it bounds the loop.
  const int digis = link.path.ndigis < 0 ? 0 : link.path.ndigis > MAX_DIGIS ? MAX_DIGIS : link.path.ndigis;
  if (digis == 0) {
    std::snprintf(rows[2], LINK_ROW_SIZE, "|      Path direct");
    return;
  }
  std::size_t length = static_cast<std::size_t>(
      std::snprintf(rows[2], LINK_ROW_SIZE, "|      Path via %s", format_call(link.path.digis[0])));
  // snprintf returns the length the full text would have had, so length can pass the row size; the
  // test stops the loop before the remaining size would wrap.
  for (int i = 1; i < digis && length < LINK_ROW_SIZE; ++i)
    length += static_cast<std::size_t>(
        std::snprintf(rows[2] + length, LINK_ROW_SIZE - length, ",%s", format_call(link.path.digis[i])));
}
