// Counter 0 of the 8253 in mode 3 with reload 65536, as the BIOS leaves it:
// it falls by 2 per input clock and is read low byte first. Counter 2 is
// the speaker's tone: only its reload is kept, which the BIOS's beep writes.
#include "pc/board.h"

namespace pc {
namespace {

struct Pit {
  bool latched = false;
  std::uint16_t latch = 0;
  bool high_next = false;  // the read flip-flop
  // Counter 2: access mode (1 low byte, 2 high byte, 3 both, low first).
  std::uint8_t access2 = 3;
  bool high_next2 = false;  // its write flip-flop
  std::uint16_t reload2 = 0;
};

Pit pit;

std::uint16_t counter_at(Clocks t) { return static_cast<std::uint16_t>(0u - static_cast<std::uint32_t>(2 * t)); }

std::uint8_t read_counter0(Clocks t) {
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

// Of counter 0 only the latch command is honoured: the program never
// reprograms the timer, and the modem's arithmetic assumes it stays as is.
void write_control(std::uint8_t value, Clocks t) {
  const unsigned counter = value >> 6;
  const unsigned access = (value >> 4) & 3;
  if (counter == 0 && access == 0 && !pit.latched) {
    pit.latch = counter_at(t);
    pit.latched = true;
  } else if (counter == 2 && access != 0) {
    pit.access2 = static_cast<std::uint8_t>(access);
    pit.high_next2 = false;
  }
}

void write_counter2(std::uint8_t value) {
  const bool high = pit.access2 == 2 || (pit.access2 == 3 && pit.high_next2);
  if (high) {
    pit.reload2 = static_cast<std::uint16_t>((pit.reload2 & 0x00FF) | value << 8);
  } else {
    pit.reload2 = static_cast<std::uint16_t>((pit.reload2 & 0xFF00) | value);
  }
  if (pit.access2 == 3) pit.high_next2 = !pit.high_next2;
}

// Each access to counter 0 tells the key test that the program is timing
// something, not idling.
std::uint8_t pit_port_read(std::uint16_t port, Clocks t) {
  if (port != 0x40) return 0xFF;
  counter_used = true;
  return read_counter0(t);
}

void pit_port_write(std::uint16_t port, std::uint8_t value, Clocks t) {
  if (port == 0x43) {
    if ((value >> 6) == 0) counter_used = true;
    write_control(value, t);
  } else if (port == 0x42) {
    write_counter2(value);
  }
}

}  // namespace

void pit_reset() {
  pit = Pit{};
  bus_register(0x40, 0x43, pit_port_read, pit_port_write);
}

std::uint16_t pit_channel2_reload() { return pit.reload2; }

}  // namespace pc
