// The alignment mode: while carrier lasts, up to 2400 edges of the
// receive line are timed with interrupts off; each interval is rounded to
// whole bit times and the error kept per kind of edge. The mean errors in
// percent of a bit tell how to adjust the modem.
#include <cstdio>
#include <cstring>

#include "pc/pc.h"
#include "vektest/vektest.h"
#include "vektest/vt_draw.h"
#include "vektest/vt_screen.h"

namespace {

constexpr int kMaxEdges = 2400;
constexpr std::uint32_t kPauseMs = 1000;
constexpr int kResultCol = 15, kResultRow = 16, kResultWidth = 60;

// The mean error of one kind in percent, as the 6 columns "%5ld%%" give;
// a kind never measured has no mean and says so.
void percent_field(std::int32_t sum, std::int32_t n, char* out, std::size_t size) {
  if (n == 0) {
    std::snprintf(out, size, "  none");
    return;
  }
  const std::int32_t percent = (sum / n) * 100 / BIT_UNITS;
  std::snprintf(out, size, "%5ld%%", static_cast<long>(percent));
}

AlignSums measure() {
  AlignSums sums;
  pc::cli();
  std::uint16_t t = pit_read();
  for (int i = 0; i < kMaxEdges; ++i) {
    const std::uint16_t c = pit_wait_rx_edge(static_cast<std::uint16_t>(t - RX_TIMEOUT_UNITS));
    const auto d = static_cast<std::uint16_t>(t - c);
    t = c;
    const auto r = static_cast<std::uint16_t>(static_cast<std::uint16_t>(d + HALF_BIT_UNITS) / BIT_UNITS * BIT_UNITS);
    const auto e = static_cast<std::int16_t>(static_cast<std::uint16_t>(r - d));
    if ((pc::in(VT_RX_LINE.port) & VT_RX_LINE.mask) != 0) {
      sums.sum_rise += e;
      ++sums.n_rise;
    } else {
      sums.sum_fall += e;
      ++sums.n_fall;
    }
    // An ending signal is not kept waiting for the rest of the edges.
    if (!carrier_detect() || pc::end_requested()) break;
  }
  pc::sti();
  return sums;
}

}  // namespace

void align_format(const AlignSums& sums, char* out, int size) {
  char rise[16], fall[16];
  percent_field(sums.sum_rise, sums.n_rise, rise, sizeof rise);
  percent_field(sums.sum_fall, sums.n_fall, fall, sizeof fall);
  std::snprintf(out, static_cast<std::size_t>(size), "Low -> High error:  %s    High -> Low error:  %s", rise, fall);
}

void vektest_align() {
  static const char* const lines[4] = {"   Adjust modem for lowest numbers possible  (see manual for more info)", "",
                                       "", ""};
  vt_draw_box(" Modem Alignment ", lines);
  for (;;) {
    bool key = false;
    while (!(key = vt_key_waiting()) && carrier_detect() == 0) {
    }
    if (key) {
      vt_clear_box();
      (void)vt_read_key();
      return;
    }
    vektest_update_indicators();
    const AlignSums sums = measure();
    // Cut short by a signal: the key test above ends the program.
    if (pc::end_requested()) continue;
    vektest_update_indicators();
    char text[kResultWidth + 1];
    align_format(sums, text, sizeof text);
    vt_cells(kResultCol, kResultRow, text, kResultWidth, 0x07);
    vt_wait_ms(kPauseMs);
  }
}
