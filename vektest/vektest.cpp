// vektest's start, main loop with its key table, and end.
#include "vektest/vektest.h"

#include <array>

#include "pc/pc.h"
#include "vektest/vt_draw.h"
#include "vektest/vt_screen.h"

namespace {

constexpr std::uint16_t kNoClockskew = 0;

VektestState state;

void show_ptt(int tx, int /*rx*/) { vt_indicator(Indicator::PushToTalk, tx); }

int do_exit() { return 1; }

int do_ptt() {
  state.ptt ^= 1;
  ptt_set(state.ptt);
  return 0;
}

int do_align() {
  vektest_align();
  return 0;
}

int do_data_level() {
  state.td ^= 1;
  std::uint8_t value = pc::in(VT_TX_LINE.port);
  value = static_cast<std::uint8_t>(state.td != 0 ? value | VT_TX_LINE.mask : value & ~VT_TX_LINE.mask);
  pc::out(VT_TX_LINE.port, value);
  vt_indicator(Indicator::TransmitData, state.td);
  return 0;
}

int do_square_wave() {
  vektest_square_wave();
  return 0;
}

int do_nothing() { return 0; }

struct KeyAction {
  std::uint16_t code;
  int (*handler)();
};

constexpr std::array<KeyAction, 7> kKeys = {{
    {VT_KEY_ESC, do_exit},
    {VT_KEY_ALT_X, do_exit},
    {VT_KEY_SPACE, do_ptt},
    {VT_KEY_F1, do_align},
    {VT_KEY_F2, do_data_level},
    {VT_KEY_F3, do_square_wave},
    {VT_KEY_F4, do_nothing},
}};

}  // namespace

const VektestState& vektest_state() { return state; }

void vektest_start() {
  state = VektestState{};
  state.running = true;
  static constexpr PortLine ptt = VT_PTT_LINE, tx = VT_TX_LINE, cd = VT_CD_LINE, rx = VT_RX_LINE;
  modem_lines_use({&ptt, &tx, &cd, &rx, &kNoClockskew});
  modem_activity_use(show_ptt);
  ptt_set(0);
  vt_clear();
  vt_draw_main();
  vt_cursor_shape(15, 15);
}

void vektest_update_indicators() {
  const int cd = carrier_detect();
  if (cd != state.shown_cd) {
    state.shown_cd = cd;
    vt_indicator(Indicator::CarrierDetect, cd);
  }
  const int rd = (pc::in(VT_RX_LINE.port) & VT_RX_LINE.mask) != 0 ? 1 : 0;
  if (rd != state.shown_rd) {
    state.shown_rd = rd;
    vt_indicator(Indicator::ReceiveData, rd);
  }
}

int vektest_pass() {
  if (vt_key_waiting()) {
    const std::uint16_t code = vt_read_key();
    for (const KeyAction& k : kKeys) {
      if (k.code == code) {
        if (k.handler() != 0) return 1;
        break;
      }
    }
  }
  vektest_update_indicators();
  return 0;
}

void vektest_end() {
  if (!state.running) return;
  state.running = false;
  // An end forced by a signal may come at any key test.
  if (!pc::interrupts_enabled()) pc::sti();
  vt_clear();
  vt_cursor_shape(12, 13);
  // The screen is gone: nothing is to show the unkeying.
  modem_activity_use(nullptr);
  state.ptt = 0;
  ptt_set(0);
}

void vektest_main() {
  vektest_start();
  while (vektest_pass() == 0) {
  }
  vektest_end();
  pc::exit_program(0);
}
