// The modem lines and counter 0 of the 8253: the inner loops of the modem.
// They touch only the ports and never the interrupt flag; their callers
// hold interrupts off around a whole burst or reception.
#include "modem/modem_lines.h"
#include "pc/pc.h"

namespace {

constexpr std::uint16_t PIT_COUNTER0 = 0x40;
constexpr std::uint16_t PIT_CONTROL = 0x43;
constexpr std::uint8_t PIT_LATCH_COUNTER0 = 0x00;
constexpr std::uint32_t BIT_TIMES_PER_TICK = 66;

}  // namespace

std::uint16_t pit_read() {
  pc::out(PIT_CONTROL, PIT_LATCH_COUNTER0);
  const std::uint8_t low = pc::in(PIT_COUNTER0);
  const std::uint8_t high = pc::in(PIT_COUNTER0);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::uint16_t pit_wait_toggle_tx(std::uint16_t target) {
  while (!pit_reached(pit_read(), target)) {
  }
  const PortLine& tx = *modem_lines().tx;
  pc::out(tx.port, static_cast<std::uint8_t>(pc::in(tx.port) ^ tx.mask));
  return pit_read();
}

// The reference level is taken on entry: an edge before that is not seen.
// The loop (read the port; on an edge read the counter and return it, else
// read the counter and stop at the target) is the PC's in_wait_edge.
std::uint16_t pit_wait_rx_edge(std::uint16_t target) {
  const std::uint16_t port = modem_lines().rx->port;
  const std::uint8_t mask = modem_lines().rx->mask;
  const std::uint8_t reference = pc::in(port);
  return pc::in_wait_edge(port, mask, reference, target);
}

int carrier_detect() {
  const PortLine& cd = *modem_lines().cd;
  const bool active = (pc::in(cd.port) & cd.mask) != 0;
  return (cd.sense != 0) == active ? 1 : 0;
}

void clock_catch_up_long(std::uint32_t bit_times) {
  if (*modem_lines().clockskew == 0) return;
  // The interrupt held pending while the flag was clear has been taken
  // already: one tick less.
  const std::int32_t n = static_cast<std::int32_t>(bit_times / BIT_TIMES_PER_TICK) - 1;
  for (std::int32_t i = 0; i < n; ++i) pc::int8();
}

void clock_catch_up(std::uint16_t bit_times) { clock_catch_up_long(bit_times); }
