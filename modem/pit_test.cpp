// The modem lines and the bit timer on the emulated port and counter.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "modem/modem_fixture.h"
#include "modem/modem_lines.h"
#include "pc/pc.h"
#include "ui/status.h"

namespace {

using radio::TestAir;

constexpr pc::Clocks kForever = std::numeric_limits<pc::Clocks>::max();

class LinesTest : public modem_test::ModemTest {};

TEST_F(LinesTest, PttSetsOrClearsItsBitAndKeepsTheOthers) {
  struct Case {
    std::int16_t invert;
    std::uint8_t before;
    int on;
    std::uint8_t after;
  };
  const Case cases[] = {
      {0, 0xF5, 1, 0xF7}, {0, 0xF7, 0, 0xF5}, {0, 0x00, 1, 0x02}, {0, 0xFF, 0, 0xFD},
      {1, 0xFF, 1, 0xFD}, {1, 0x00, 0, 0x02}, {1, 0xF5, 0, 0xF7}, {0, 0x40, 5, 0x42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "invert " << c.invert << " before " << int(c.before) << " on " << c.on);
    reboot();
    Settings.pttport.sense = c.invert;
    pc::out(0x378, c.before);
    ptt_set(c.on);
    EXPECT_EQ(pc::in(0x378), c.after);
    EXPECT_EQ(air().ptt(), (c.after & 0x02) != 0);
    EXPECT_EQ(modem_test::cells(23, 74, 2), c.on != 0 ? "TX" : "  ");
  }
}

TEST_F(LinesTest, PttClearsTheRxIndicator) {
  status_txrx(0, 1);
  ASSERT_EQ(modem_test::cells(23, 77, 2), "RX");
  ptt_set(0);
  EXPECT_EQ(modem_test::cells(23, 77, 2), "  ");
}

// The air's carrier pin reads as status bit 7 clear (the port inverts it).
TEST_F(LinesTest, CarrierSense) {
  struct Case {
    std::int16_t high;
    bool pin;  // carrier pin of the modem
    bool rxd;
    int carrier;
  };
  const Case cases[] = {
      {0, true, false, 1},  {0, false, false, 0}, {1, true, false, 0},
      {1, false, false, 1}, {0, true, true, 1},   {1, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "high " << c.high << " pin " << c.pin << " rxd " << c.rxd);
    reboot();
    Settings.cdport.sense = c.high;
    air().set_carrier(0, c.pin);
    air().set_rxd(0, c.rxd);
    EXPECT_EQ(carrier_detect(), c.carrier);
  }
}

// Only bits under the mask make an edge: the carrier pin (status bit 7)
// changes at 3000 clocks.
TEST_F(LinesTest, ReceiveEdgeOnlyUnderTheMask) {
  struct Case {
    std::uint8_t mask;
    bool edge;
  };
  for (const Case c : {Case{0x08, false}, Case{0x80, true}, Case{0x88, true}, Case{0x77, false}}) {
    SCOPED_TRACE(int(c.mask));
    reboot();
    Settings.rxport.mask = c.mask;
    air().set_carrier(3000, true);
    const std::uint16_t t = pit_read();
    const auto target = static_cast<std::uint16_t>(t - RX_TIMEOUT_UNITS);
    const std::uint16_t c_edge = pit_wait_rx_edge(target);
    if (c.edge) {
      const auto interval = static_cast<std::uint16_t>(t - c_edge);
      EXPECT_GE(interval, 2 * 3000 - 10);
      EXPECT_LE(interval, 2 * 3000 + 10);
    } else {
      EXPECT_EQ(c_edge, target);
    }
  }
}

// A change before the wait starts is the reference, not an edge.
TEST_F(LinesTest, ReceiveReferenceTakenWhenTheWaitStarts) {
  air().set_rxd(100, true);
  air().set_rxd(5000, false);
  pc::stall(200);
  const std::uint16_t t = pit_read();
  const std::uint16_t c = pit_wait_rx_edge(static_cast<std::uint16_t>(t - RX_TIMEOUT_UNITS));
  const auto interval = static_cast<std::uint16_t>(t - c);
  EXPECT_NEAR(interval, 2 * (5000 - 201), 10);
}

TEST_F(LinesTest, TimedOutReceiveWaitReturnsItsTarget) {
  const std::uint16_t t = pit_read();
  const pc::Clocks start = pc::now();
  const auto target = static_cast<std::uint16_t>(t - RX_TIMEOUT_UNITS);
  EXPECT_EQ(pit_wait_rx_edge(target), target);
  EXPECT_NEAR(static_cast<double>(pc::now() - start), RX_TIMEOUT_UNITS / 2.0, 8);
}

// Counter 1000 at 32268 clocks (it falls by 2 per clock from 0); the target
// 1000 - 1988 lies behind the wrap.
TEST_F(LinesTest, WaitAcrossTheCounterWrapTakesOneBit) {
  for (int toggle = 0; toggle < 2; ++toggle) {
    SCOPED_TRACE(toggle ? "pit_wait_toggle_tx" : "pit_wait_rx_edge");
    reboot();
    pc::stall(32268 - 1);
    ASSERT_EQ(pit_read(), 1000);
    const pc::Clocks start = pc::now();
    const auto target = static_cast<std::uint16_t>(1000 - BIT_UNITS);
    if (toggle) {
      pit_wait_toggle_tx(target);
      const auto edges = air().txd_edges(0, kForever);
      ASSERT_EQ(edges.size(), 1u);
      EXPECT_NEAR(static_cast<double>(edges[0] - start), BIT_UNITS / 2.0, 8);
    } else {
      EXPECT_EQ(pit_wait_rx_edge(target), target);
      EXPECT_NEAR(static_cast<double>(pc::now() - start), BIT_UNITS / 2.0, 8);
    }
  }
}

TEST_F(LinesTest, ToggleInvertsOnlyTheTransmitMask) {
  pc::out(0x378, 0xF0);
  Settings.txport.mask = 0x05;
  const std::uint16_t t = pit_read();
  pit_wait_toggle_tx(static_cast<std::uint16_t>(t - 100));
  EXPECT_EQ(pc::in(0x378), 0xF5);
  pit_wait_toggle_tx(static_cast<std::uint16_t>(t - 200));
  EXPECT_EQ(pc::in(0x378), 0xF0);
}

// The routines follow the records their caller gives, not the settings,
// and report their activity to whatever the caller named.
TEST_F(LinesTest, CallerGivesTheLinesAndTheActivityDisplay) {
  static std::vector<std::pair<int, int>> shown;
  shown.clear();
  const PortLine ptt{0x378, 0x40, 1};
  const PortLine tx{0x378, 0x01, 0};
  const PortLine cd{0x379, 0x08, 1};  // carrier on the receive pin, active high
  const PortLine rx{0x379, 0x80, 0};
  const std::uint16_t skew = 1;
  modem_lines_use({&ptt, &tx, &cd, &rx, &skew});
  modem_activity_use([](int t, int r) { shown.emplace_back(t, r); });
  pc::out(0x378, 0x00);
  ptt_set(1);  // inverted: keyed clears the bit
  EXPECT_EQ(pc::in(0x378), 0x00);
  ptt_set(0);
  EXPECT_EQ(pc::in(0x378), 0x40);
  EXPECT_FALSE(air().ptt());
  EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
  EXPECT_EQ(modem_test::cells(23, 74, 2), "  ");  // the status line is not the display now
  air().set_rxd(0, true);
  EXPECT_EQ(carrier_detect(), 1);
  air().set_rxd(pc::now() + 10, false);
  pc::stall(20);
  EXPECT_EQ(carrier_detect(), 0);
  const std::uint32_t before = pc::bios_ticks();
  clock_catch_up(400);
  EXPECT_EQ(pc::bios_ticks() - before, 5u);

  // At boot: the first printer port's lines and no display.
  modem_lines_reset();
  shown.clear();
  pc::out(0x378, 0x00);
  ptt_set(1);
  EXPECT_EQ(pc::in(0x378), 0x02);
  EXPECT_TRUE(air().ptt());
  EXPECT_TRUE(shown.empty());
  air().set_carrier(pc::now() + 10, true);
  pc::stall(20);
  EXPECT_EQ(carrier_detect(), 1);
  const std::uint32_t ticks = pc::bios_ticks();
  clock_catch_up(400);
  EXPECT_EQ(pc::bios_ticks(), ticks);
  ptt_set(0);
}

TEST_F(LinesTest, CounterReadLowByteFirst) {
  pc::stall(0x1234);
  // Latched at the first access, 0x1234 + 1 clocks after boot.
  EXPECT_EQ(pit_read(), static_cast<std::uint16_t>(0u - 2u * (0x1234 + 1)));
}

TEST_F(LinesTest, ClockCatchUpCallsInt8OncePerTickLessOne) {
  struct Case {
    std::uint16_t clockskew;
    std::uint32_t bit_times;
    std::uint32_t calls;
  };
  const Case cases[] = {
      {1, 400, 5}, {0, 400, 0},     {1, 132, 1},       {1, 131, 0},    {1, 66, 0},
      {1, 0, 0},   {1, 65535, 991}, {1, 100000, 1514}, {0, 100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clockskew " << c.clockskew << " bit times " << c.bit_times);
    reboot();
    Settings.clockskew = c.clockskew;
    const std::uint32_t before = pc::bios_ticks();
    if (c.bit_times <= 0xFFFF) {
      clock_catch_up(static_cast<std::uint16_t>(c.bit_times));
    } else {
      clock_catch_up_long(c.bit_times);
    }
    EXPECT_EQ(pc::bios_ticks() - before, c.calls);
  }
}

}  // namespace
