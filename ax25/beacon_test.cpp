// Beacons: the frame, its path and text as configured, and its timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/config.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "radio/sim/test_air.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"
#include "ui/keyboard.h"
#include "ui/video.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Beacon : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot_virtual();
    program_boot();
    pc::attach_port_device(&air);
    settings_defaults();
    video_init();
    term_clear();
    tx_queue_reset();
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("vek_beacon_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    pc::attach_port_device(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The settings from a configuration file of these lines.
  static void configure(const std::string& text) {
    std::ofstream("VEK.CFG", std::ios::binary) << text;
    std::snprintf(config_path, sizeof config_path, "VEK.CFG");
    ASSERT_EQ(config_read(), 0);
  }
  std::vector<ax25_ref::Decoded> decode(const hdlc_ref::Edges& edges) {
    std::vector<ax25_ref::Decoded> out;
    for (const Bytes& b : hdlc_ref::decode_edges(edges).good_frames()) {
      ax25_ref::Decoded d;
      std::string why;
      EXPECT_TRUE(ax25_ref::decode(b, d, true, &why)) << why;
      out.push_back(d);
    }
    return out;
  }
  std::vector<ax25_ref::Decoded> sent() {
    if (tx_queue_bytes() == 0) return {};
    tx_flush();
    return decode(air.burst_txd_edges());
  }
  static std::string row(int r) { return pc::row_text(r - 1); }

  radio::TestAir air;

 private:
  fs::path old_, dir_;
};

TEST_F(Beacon, DefaultIsAnEmptyUiCommandToCq) {
  beacon_send();
  std::vector<ax25_ref::Decoded> got = sent();
  ASSERT_EQ(got.size(), 1u);
  const ax25_ref::Decoded& b = got[0];
  EXPECT_EQ(b.dest.call, "CQ");
  EXPECT_EQ(b.source.call, "NOCALL");
  EXPECT_TRUE(b.digis.empty());
  EXPECT_EQ(b.control, 0x03);
  EXPECT_TRUE(b.has_pid);
  EXPECT_EQ(b.pid, 0xF0);
  EXPECT_TRUE(b.info.empty());
  EXPECT_TRUE(b.dest.bit7);  // a command
  EXPECT_FALSE(b.source.bit7);
  EXPECT_EQ(beacon_deadline, 0u);
}

TEST_F(Beacon, TextAndPathAsConfigured) {
  configure("mycall n0call-7\nbtext Club station, QTH here \nbaddr BEACON via RELAY,wide2-2\n");
  beacon_send();
  std::vector<ax25_ref::Decoded> got = sent();
  ASSERT_EQ(got.size(), 1u);
  const ax25_ref::Decoded& b = got[0];
  EXPECT_EQ(b.dest.call, "BEACON");
  EXPECT_EQ(b.source.call, "N0CALL-7");
  ASSERT_EQ(b.digis.size(), 2u);
  EXPECT_EQ(b.digis[0].call, "RELAY");
  EXPECT_EQ(b.digis[1].call, "WIDE2-2");
  EXPECT_FALSE(b.digis[0].bit7);
  EXPECT_FALSE(b.digis[1].bit7);
  EXPECT_EQ(ax25_ref::info_text(b), "Club station, QTH here \n");
}

TEST_F(Beacon, LastLineWithoutLineEnd) {
  configure("btext no end");
  beacon_send();
  std::vector<ax25_ref::Decoded> got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(ax25_ref::info_text(got[0]), "no end");
}

TEST_F(Beacon, BadPathSendsNothingAndSaysSo) {
  configure("baddr CQ RELAY\n");
  term_write(0x07, "typing", 6);
  beacon_send();
  EXPECT_EQ(tx_queue_bytes(), 0);
  EXPECT_EQ(row(1), "typing");
  EXPECT_EQ(row(2), "  Beacon not sent -- invalid baddr 'CQ RELAY'");
  EXPECT_EQ(pc::cell(1, 2).attr, Settings.inverse);
  EXPECT_EQ(term_row, 3);
  EXPECT_EQ(term_col, 1);
}

TEST_F(Beacon, SentInEveryLinkState) {
  for (std::uint16_t state : {LINK_DISCONNECTED, LINK_CONNECTING, LINK_DISCONNECTING, LINK_CONNECTED, LINK_RECOVERY}) {
    SCOPED_TRACE(state);
    Link.state = state;
    beacon_send();
    EXPECT_EQ(sent().size(), 1u);
  }
  Link.state = LINK_DISCONNECTED;
}

TEST_F(Beacon, ArmedFromTheInterval) {
  struct Case {
    std::int16_t seconds;
    std::uint32_t ticks;  // from now; 0 = stopped
  };
  const Case cases[] = {{600, 10800}, {1, 18}, {0, 0}, {32767, 589806u}, {-5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Settings.beacon = c.seconds;
    beacon_deadline = 12345;
    const std::uint32_t now = read_ticks();
    beacon_arm();
    EXPECT_EQ(beacon_deadline, c.ticks == 0 ? 0u : now + c.ticks);
  }
}

// Channel access may hold a queued frame back for a few slots; 100 ticks
// of draws at 12000/32768 all failing is as good as impossible.
constexpr std::uint32_t kAccessTicks = 100;

// The program's waits: a service pass after every tick of the clock.
TEST_F(Beacon, PeriodicBeaconsAndAltBInBetween) {
  configure("beacon 600\nbtext B\n");
  std::vector<std::uint32_t> queued, heard;
  air.on_ptt_off([&](pc::Clocks) {
    for (const ax25_ref::Decoded& d : decode(air.burst_txd_edges()))
      if (ax25_ref::info_text(d) == "B\n") heard.push_back(read_ticks());
  });
  const std::uint32_t start = read_ticks();
  beacon_arm();
  ASSERT_EQ(beacon_deadline, start + 10800);
  const pc::Clocks tick = 65536;  // clocks of one BIOS tick
  std::uint32_t last_deadline = beacon_deadline;
  while (read_ticks() < start + 2 * 10800 + 100) {
    const std::uint32_t now = read_ticks();
    if (now == start + 5000) {
      beacon_send();  // ALT-B
      EXPECT_EQ(beacon_deadline, last_deadline);
    }
    service_poll();
    if (beacon_deadline != last_deadline) {
      queued.push_back(now);
      last_deadline = beacon_deadline;
      EXPECT_EQ(beacon_deadline, now + 10800);
    }
    pc::stall(tick - (pc::now() % tick));  // on to the next tick
  }
  EXPECT_EQ(queued, (std::vector<std::uint32_t>{start + 10800, start + 21600}));
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_LE(heard[0] - (start + 5000), kAccessTicks);
  EXPECT_LE(heard[1] - (start + 10800), kAccessTicks);
  EXPECT_LE(heard[2] - (start + 21600), kAccessTicks);
}

TEST_F(Beacon, AltBFromTheKeyboardLoop) {
  configure("beacon 60\nbtext K\n");
  std::vector<std::uint32_t> heard;
  air.on_ptt_off([&](pc::Clocks) {
    for (const ax25_ref::Decoded& d : decode(air.burst_txd_edges()))
      if (ax25_ref::info_text(d) == "K\n") heard.push_back(read_ticks());
  });
  const std::uint32_t start = read_ticks();
  beacon_arm();
  const pc::Clocks tick = 65536;
  pc::script_key(500 * tick, 0x3000);   // ALT-B
  pc::script_key(2200 * tick, 0x2D00);  // ALT-X
  keyboard_loop();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_LE(heard[0] - (start + 500), kAccessTicks);
  EXPECT_LE(heard[1] - (start + 1080), kAccessTicks);
  EXPECT_LE(heard[2] - (start + 2160), kAccessTicks);
}

TEST_F(Beacon, NoPeriodicBeaconAtZero) {
  configure("beacon 0\n");
  beacon_arm();
  EXPECT_EQ(beacon_deadline, 0u);
  for (int i = 0; i < 200; ++i) {
    service_poll();
    pc::stall(65536 * 100);
  }
  EXPECT_EQ(air.transitions().size(), 0u);
  beacon_send();  // ALT-B still sends one
  EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
