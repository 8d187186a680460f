// Counter 0 of the 8253 in mode 3 with reload 65536, as the BIOS leaves it:
// it falls by 2 per input clock and is read low byte first.
#include "pc/board.h"

namespace pc {
namespace {

struct Pit {
  bool latched = false;
  std::uint16_t latch = 0;
  bool high_next = false;  // the read flip-flop
};

Pit pit;

std::uint16_t counter_at(Clocks t) { return static_cast<std::uint16_t>(0u - static_cast<std::uint32_t>(2 * t)); }

}  // namespace

void pit_reset() { pit = Pit{}; }

std::uint8_t pit_read(Clocks t) {
  const std::uint16_t value = pit.latched ? pit.latch : counter_at(t);
  std::uint8_t byte;
  if (pit.high_next) {
    byte = static_cast<std::uint8_t>(value >> 8);
    pit.latched = false;
  } else {
    byte = static_cast<std::uint8_t>(value & 0xFF);
  }
  pit.high_next = !pit.high_next;
  return byte;
}

// Only the counter-0 latch command is honoured: the program never
// reprograms the timer, and the modem's arithmetic assumes it stays as is.
void pit_write_control(std::uint8_t value, Clocks t) {
  const bool counter0 = (value & 0xC0) == 0;
  const bool latch_command = (value & 0x30) == 0;
  if (counter0 && latch_command && !pit.latched) {
    pit.latch = counter_at(t);
    pit.latched = true;
  }
}

}  // namespace pc
