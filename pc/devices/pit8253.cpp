// Counter 0 of the 8253 in mode 3 with reload 65536, as the BIOS leaves it:
// it falls by 2 per input clock and is read low byte first. Counter 2 is
// the speaker's tone: only its reload is kept, which the BIOS's beep writes.
#include "pc/board.h"

namespace pc {
namespace {

// Counter 2: only its reload is kept.
struct Pit {
  // Access mode (1 low byte, 2 high byte, 3 both, low first).
  std::uint8_t access2 = 3;
  bool high_next2 = false;  // its write flip-flop
  std::uint16_t reload2 = 0;
};

Pit pit;

// Of counter 0 only the latch command is honoured: the program never
// reprograms the timer, and the modem's arithmetic assumes it stays as is.
void write_control(std::uint8_t value, Clocks t) {
  const unsigned counter = value >> 6;
  const unsigned access = (value >> 4) & 3;
  if (counter == 0) {
    if (access == 0) {
      counter0_latch_command(t);
    } else {
      counter_used = true;
    }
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
// something, not idling. (The bus reads 0x40 and latches through 0x43
// without coming here; these serve the same for any other access.)
std::uint8_t pit_port_read(std::uint16_t port, Clocks t) {
  if (port != 0x40) return 0xFF;
  return counter0_read(t);
}

void pit_port_write(std::uint16_t port, std::uint8_t value, Clocks t) {
  if (port == 0x43) {
    write_control(value, t);
  } else if (port == 0x42) {
    write_counter2(value);
  }
}

}  // namespace

Counter0 counter0;

void pit_reset() {
  pit = Pit{};
  counter0 = Counter0{};
  bus_register(0x40, 0x43, pit_port_read, pit_port_write);
}

std::uint16_t pit_channel2_reload() { return pit.reload2; }

}  // namespace pc
