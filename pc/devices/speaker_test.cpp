// The speaker behind port 0x61 and counter 2, and the BIOS beep that uses
// them; the ports each device answers on the bus.
#include <gtest/gtest.h>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// The speaker sounds while gate (bit 0) and data (bit 1) are both set; a
// beep is counted each time it starts.
TEST(Speaker, SoundsWhenGateAndDataAreBothSet) {
  struct Step {
    std::uint8_t port61;
    int beeps_after;
  };
  const Step steps[] = {{0x00, 0}, {0x01, 0}, {0x03, 1}, {0x03, 1}, {0x02, 1},
                        {0x03, 2}, {0x00, 2}, {0xF3, 3}, {0xF0, 3}, {0x07, 4}};
  pc::boot_virtual();
  for (const Step& s : steps) {
    pc::out(0x61, s.port61);
    EXPECT_EQ(pc::in(0x61), s.port61);
    EXPECT_EQ(pc::beep_count(), s.beeps_after) << "after 0x61 = " << int(s.port61);
  }
  pc::boot_virtual();
  EXPECT_EQ(pc::beep_count(), 0);
}

// BEL through the teletype and the DOS console: counter 2 gets the 896 Hz
// divisor (1193182 / 1331), the speaker sounds once and is off again, the
// other bits of 0x61 are as they were, and no cell or cursor changes.
TEST(Speaker, BellFromTheBiosProgramsCounterTwoAndPulsesTheGate) {
  for (bool dos : {false, true}) {
    pc::boot_virtual();
    pc::out(0x61, 0x30);
    pc::int10_set_cursor_pos(3, 7);
    const std::string screen = pc::screen_text();
    const pc::Clocks t0 = pc::now();
    if (dos) {
      pc::dos_console_out(0x07);
    } else {
      pc::int10_teletype(0x07, 0x1F);
    }
    // Six port accesses, as the BIOS routine makes them.
    EXPECT_EQ(pc::now() - t0, 6 * pc::kPortAccessCost) << dos;
    EXPECT_EQ(pc::beep_count(), 1) << dos;
    EXPECT_EQ(pc::pit_channel2_reload(), 1331) << dos;
    EXPECT_EQ(pc::in(0x61), 0x30) << dos;
    EXPECT_EQ(pc::cursor().row, 3);
    EXPECT_EQ(pc::cursor().col, 7);
    EXPECT_EQ(pc::screen_text(), screen);
  }
}

// Counter 2's reload in each access mode of the control word.
TEST(Speaker, CounterTwoReloadInEachAccessMode) {
  struct Case {
    std::uint8_t control;
    std::vector<std::uint8_t> bytes;
    std::uint16_t reload;
  };
  const std::vector<Case> cases = {
      {0xB6, {0x34, 0x12}, 0x1234},        // low then high
      {0xB6, {0x34, 0x12, 0x78}, 0x1278},  // a third byte is a low byte again
      {0x96, {0x55}, 0x0055},              // low only
      {0xA6, {0x55}, 0x5500},              // high only
      {0xB0, {0x01, 0x02}, 0x0201},        // mode 0, same byte order
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    pc::out(0x43, c.control);
    for (std::uint8_t b : c.bytes) pc::out(0x42, b);
    EXPECT_EQ(pc::pit_channel2_reload(), c.reload) << std::hex << int(c.control);
  }
}

std::uint8_t last_port_written = 0, last_value_written = 0;
std::uint8_t card_read(std::uint16_t port, pc::Clocks) { return static_cast<std::uint8_t>(port & 0xFF) ^ 0x5A; }
void card_write(std::uint16_t port, std::uint8_t value, pc::Clocks) {
  last_port_written = static_cast<std::uint8_t>(port & 0xFF);
  last_value_written = value;
}

// A card registered on a free range answers it; one that overlaps a taken
// port is refused whole; a new boot takes every extra card away.
TEST(Bus, RegisteredRangesAnswerAndOverlapsAreRefused) {
  pc::boot_virtual();
  ASSERT_TRUE(pc::bus_register(0x300, 0x303, card_read, card_write));
  EXPECT_FALSE(pc::bus_register(0x303, 0x304, card_read, card_write));
  EXPECT_FALSE(pc::bus_register(0x379, 0x37B, card_read, card_write));
  EXPECT_FALSE(pc::bus_register(0x310, 0x30F, card_read, card_write));
  struct Case {
    std::uint16_t port;
    std::uint8_t reads;
  };
  const Case cases[] = {{0x2FF, 0xFF}, {0x300, 0x5A}, {0x303, 0x59}, {0x304, 0xFF}, {0x37B, 0xFF}, {0x379, 0x80}};
  for (const Case& c : cases) EXPECT_EQ(pc::in(c.port), c.reads) << std::hex << c.port;
  pc::out(0x302, 0x99);
  EXPECT_EQ(last_port_written, 0x02);
  EXPECT_EQ(last_value_written, 0x99);
  pc::out(0x304, 0x11);  // nobody there
  EXPECT_EQ(last_port_written, 0x02);
  pc::boot_virtual();
  EXPECT_EQ(pc::in(0x300), 0xFF);
  EXPECT_TRUE(pc::bus_register(0x300, 0x300, card_read, nullptr));
  pc::out(0x300, 0x22);
  EXPECT_EQ(last_value_written, 0x99);
  pc::boot_virtual();
}

}  // namespace
