// The PC speaker behind port 0x61: bit 0 gates counter 2, bit 1 lets its
// square wave through to the speaker. It sounds while both are set; each
// time it starts the host console gives its bell. The other bits read
// back as written (the program never uses them).
#include "pc/board.h"
#include "pc/console/host_console.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr std::uint8_t kGate = 0x01, kData = 0x02;

struct Speaker {
  std::uint8_t port61 = 0;
  int sounds = 0;
};

Speaker speaker;

bool sounding(std::uint8_t v) { return (v & (kGate | kData)) == (kGate | kData); }

std::uint8_t speaker_read(std::uint16_t, Clocks) { return speaker.port61; }

void speaker_write(std::uint16_t, std::uint8_t value, Clocks) {
  const bool was = sounding(speaker.port61);
  speaker.port61 = value;
  if (was || !sounding(value)) return;
  ++speaker.sounds;
  if (HostConsole* console = host_console()) console->beep();
}

}  // namespace

void speaker_reset() {
  speaker = Speaker{};
  bus_register(0x61, 0x61, speaker_read, speaker_write);
}

int beep_count() { return speaker.sounds; }

}  // namespace pc
