// Counter 0 as the modem reads it, and the rest of the bus.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Latches and reads counter 0 the way the modem does; the latch is taken
// after the one clock that the out() costs.
std::uint16_t read_counter() {
  pc::out(0x43, 0x00);
  const std::uint8_t lo = pc::in(0x40);
  const std::uint8_t hi = pc::in(0x40);
  return static_cast<std::uint16_t>(lo | hi << 8);
}

// Brings PC time to `t` clocks before the latch command takes effect.
void advance_to(pc::Clocks t) { pc::stall(t - pc::now()); }

TEST(Pit, CounterFallsByTwoPerInputClockAndWrapsEvery32768) {
  struct Case {
    pc::Clocks latch_at;
    std::uint16_t value;
  };
  const Case cases[] = {
      {1, 0xFFFE},     {2, 0xFFFC},     {3, 0xFFFA},     {1000, 0xF830},  {16384, 0x8000},
      {32767, 0x0002}, {32768, 0x0000}, {32769, 0xFFFE}, {65536, 0x0000}, {65537 + 1000, 0xF82E},
  };
  pc::boot_virtual();
  for (const Case& c : cases) {
    advance_to(c.latch_at - pc::kPortAccessCost);
    EXPECT_EQ(read_counter(), c.value) << "latched at " << c.latch_at;
  }
}

TEST(Pit, ValuesAreEvenAndStepWithTheCostOfTheReads) {
  pc::boot_virtual();
  std::uint16_t previous = read_counter();
  for (int i = 0; i < 40000; ++i) {
    const std::uint16_t v = read_counter();
    EXPECT_EQ(v % 2, 0);
    // latch + two reads = three port accesses between latches
    EXPECT_EQ(static_cast<std::uint16_t>(previous - v), 2 * 3 * pc::kPortAccessCost);
    previous = v;
  }
}

TEST(Pit, LatchHoldsTheValueUntilBothBytesAreRead) {
  pc::boot_virtual();
  advance_to(99);
  pc::out(0x43, 0x00);  // latched at 100: 0xFF38
  pc::stall(5000);
  EXPECT_EQ(pc::in(0x40), 0x38);
  pc::stall(5000);
  EXPECT_EQ(pc::in(0x40), 0xFF);
  // the next pair reads the running counter again
  const std::uint8_t lo = pc::in(0x40);
  const std::uint8_t hi = pc::in(0x40);
  EXPECT_NE(lo | hi << 8, 0xFF38);
}

TEST(Bus, UnmappedPortsReadFFAndIgnoreWrites) {
  pc::boot_virtual();
  for (unsigned p : {0x0000u, 0x0041u, 0x0060u, 0x0278u, 0x037Bu, 0x03F8u, 0xFFFFu}) {
    const auto port = static_cast<std::uint16_t>(p);
    pc::out(port, 0x12);
    EXPECT_EQ(pc::in(port), 0xFF) << std::hex << port;
  }
}

TEST(Bus, EveryAccessCostsOneIoCycle) {
  pc::boot_virtual();
  const pc::Clocks t0 = pc::now();
  pc::in(0x379);
  pc::out(0x378, 1);
  pc::in(0x1234);
  EXPECT_EQ(pc::now() - t0, 3 * pc::kPortAccessCost);
}

TEST(PrinterPort, DataReadsBackAndEmptyPortShowsNoCarrier) {
  pc::boot_virtual();
  pc::out(0x378, 0x5A);
  EXPECT_EQ(pc::in(0x378), 0x5A);
  // all input pins low: inverted BUSY (bit 7) reads 1, receive data (bit 3) 0
  EXPECT_EQ(pc::in(0x379), 0x80);
  pc::out(0x37A, 0x0C);
  EXPECT_EQ(pc::in(0x37A), 0x0C);
}

TEST(PrinterPort, LineModemWiring) {
  struct Case {
    bool rxd, carrier;
    std::uint8_t status;
  };
  const Case cases[] = {{false, false, 0x80}, {true, false, 0x88}, {false, true, 0x00}, {true, true, 0x08}};
  for (const Case& c : cases) EXPECT_EQ(pc::line_modem_status(c.rxd, c.carrier), c.status);
}

}  // namespace
