// vektest, the modem alignment and test program: it shows the four modem
// lines, keys the transmitter and sets the transmit-data line by hand,
// sends a 600 Hz square wave and measures how far the received edges lie
// from the 1200 bit/s grid. It uses vek's line and counter routines on the
// fixed default lines and reads no configuration.
#pragma once
#include <cstdint>

#include "modem/modem_lines.h"
#include "ui/keys.h"

inline constexpr std::uint16_t VT_KEY_ESC = KEY_ESC;
inline constexpr std::uint16_t VT_KEY_ALT_X = KEY_ALT_X;
inline constexpr std::uint16_t VT_KEY_SPACE = KEY_SPACE;
inline constexpr std::uint16_t VT_KEY_F1 = KEY_F1;
inline constexpr std::uint16_t VT_KEY_F2 = KEY_F2;
inline constexpr std::uint16_t VT_KEY_F3 = KEY_F3;
inline constexpr std::uint16_t VT_KEY_F4 = KEY_F4;

// The fixed lines: the first printer port, as vek's defaults.
inline constexpr PortLine VT_TX_LINE = {0x378, 0x01, 0};
inline constexpr PortLine VT_PTT_LINE = {0x378, 0x02, 0};
inline constexpr PortLine VT_RX_LINE = {0x379, 0x08, 0};
inline constexpr PortLine VT_CD_LINE = {0x379, 0x80, 0};

// The program's state: the PTT state, the transmit-data level of F2 and
// what the carrier and receive-data indicators last showed.
struct VektestState {
  bool running = false;  // started and not yet ended
  int ptt = 0;
  int td = 0;
  int shown_cd = 0;
  int shown_rd = 0;
};
const VektestState& vektest_state();

// The whole program: start, the main loop until ESC or ALT-X, the end;
// leaves through pc::exit_program(0). When the PC ends it otherwise (a
// signal), the entry point calls vektest_end.
void vektest_main();
// Start steps: fixed lines, transmitter unkeyed, screen drawn.
void vektest_start();
// Reads and acts on a waiting key, then updates the indicators; 1 when
// the key ends the program.
int vektest_pass();
// The end: screen cleared, cursor shape 12-13, transmitter unkeyed. Once
// per start; a second call does nothing.
void vektest_end();

// The carrier and receive-data indicators, each redrawn only when its line
// differs from what it shows.
void vektest_update_indicators();

// The two modes: each runs until a key, which it takes.
void vektest_square_wave();
void vektest_align();

// One measurement of the alignment mode, in counter units.
struct AlignSums {
  std::int32_t sum_rise = 0, sum_fall = 0;
  std::int32_t n_rise = 0, n_fall = 0;
};
// The result line for these sums (60 columns at most).
void align_format(const AlignSums& sums, char* out, int size);
