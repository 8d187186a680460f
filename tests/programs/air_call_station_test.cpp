// The call sign found on the air that wrecked a running station's screen: a
// SABM whose source call is six 0x14 bytes (line feeds once shifted down),
// sent over a simulated channel to a headless vek process. The status line
// stays on row 24, the call shown there as six glyphs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "modem/raw_frame.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "radio/sim/sim_channel.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/station.h"

namespace {

// The frame as the transmitter takes it (its FCS is stamped on queueing).
RawFrame* heap_frame(const std::vector<std::uint8_t>& bytes) {
  auto* frame = static_cast<RawFrame*>(std::malloc(2 + bytes.size() + 2));
  frame->length = static_cast<std::uint16_t>(bytes.size() + 2);
  std::memcpy(frame->bytes(), bytes.data(), bytes.size());
  return frame;
}

TEST(AirCallStation, SixLineFeedsInTheSourceCallOfASabm) {
  station::Channel air("aircall");
  station::Station a(air, "mycall AAA1\nbeacon 0\n");
  const std::string before = a.wait_for_screen("AAA1", 10);
  ASSERT_NE(before, "");
  const std::vector<std::string> rows_before = station::screen_lines(before);
  ASSERT_GE(rows_before.size(), 24u);

  // The test joins the channel and sends the frame with the program's own
  // transmitter.
  pc::boot_host();
  std::string why;
  auto ch = radio::SimChannel::open(air.name(), &why);
  ASSERT_TRUE(ch) << why;
  pc::attach_port_device(ch.get());
  settings_defaults();
  tx_queue_reset();
  std::vector<std::uint8_t> bytes = ax25_ref::encode(ax25_ref::command("SRC", "AAA1", 0x3F), false);
  for (int i = 7; i < 13; ++i) bytes[static_cast<std::size_t>(i)] = 0x14;
  ASSERT_EQ(tx_queue_frame(heap_frame(bytes)), 1);
  tx_flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the channel's delay
  pc::attach_port_device(nullptr);
  ch.reset();

  const std::string glyphs = "== \u25D9\u25D9\u25D9\u25D9\u25D9\u25D9";  // code page 437's 0x0A
  const std::string after = a.wait_for_screen(glyphs, 15);
  ASSERT_NE(after, "") << a.screen();
  const std::vector<std::string> rows = station::screen_lines(after);
  ASSERT_GE(rows.size(), 24u);
  EXPECT_NE(rows[23].find(glyphs), std::string::npos) << after;
  EXPECT_EQ(rows[23].substr(0, 16), rows_before[23].substr(0, 16));  // " VEK 1.1e| AAA1" in its place
  EXPECT_EQ(rows[22], "");
  if (rows.size() > 24) {
    EXPECT_EQ(rows[24], "");
  }
}

}  // namespace
