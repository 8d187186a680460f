// The 600 Hz mode: the transmit-data line changes every bit time (1988
// counter units, 833 us) until a key. Each moment is due one bit after
// the one before, never after the change that was made, so a late change
// does not move the others.
#include "pc/pc.h"
#include "vektest/vektest.h"
#include "vektest/vt_draw.h"
#include "vektest/vt_screen.h"

void vektest_square_wave() {
  static const char* const lines[4] = {"", "                      Transmitting 600hz square wave", "", ""};
  vt_draw_box(" 600hz Transmit ", lines);
  std::uint16_t t = pit_read();
  while (!vt_key_waiting()) {
    t = static_cast<std::uint16_t>(t - BIT_UNITS);
    pit_wait_toggle_tx(t);
  }
  vt_clear_box();
  (void)vt_read_key();
}
