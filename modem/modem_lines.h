// The modem lines and the bit timer: counter 0 of the 8253 in counter units
// (falling by 2 per input clock; one bit at 1200 bit/s is 1988 units).
// These routines need nothing of the program around them: the caller names
// the port lines they work on and what shows the transmitter and receiver
// activity (vek its settings and status line, vektest its fixed lines).
#pragma once
#include <cstdint>

inline constexpr std::uint16_t BIT_UNITS = 1988;
inline constexpr std::uint16_t HALF_BIT_UNITS = 994;
inline constexpr std::uint16_t RX_TIMEOUT_UNITS = 20000;

// One modem line: an I/O port and the bits of it that carry the line.
struct PortLine {
  std::uint16_t port;
  std::uint8_t mask;
  std::int16_t sense;  // PTT: invert; carrier detect: high; others unused
};

// The lines the routines use and the one setting they read. The records
// belong to the caller and are read at every call, so a changed setting
// holds from the next call on.
struct ModemLines {
  const PortLine* ptt;
  const PortLine* tx;
  const PortLine* cd;
  const PortLine* rx;
  const std::uint16_t* clockskew;
};
void modem_lines_use(const ModemLines& lines);
const ModemLines& modem_lines();
// The first printer port's default lines, clockskew 0, activity shown
// nowhere: the state at boot.
void modem_lines_reset();

// What shows the transmitter and receiver activity (tx, rx: 0 or 1).
using ModemActivity = void (*)(int tx, int rx);
// nullptr: shown nowhere.
void modem_activity_use(ModemActivity show);
// Called by ptt_set and the receiver.
void modem_activity(int tx, int rx);

// What the device behind the port tells of itself; the program's entry
// knows the device and sets the reader.
struct ModemState {
  const char* form;  // the kind of modem ("kiss", "afsk", ...); "" unknown
  int attached;      // 0: nothing hangs on the port
  int lost;          // 1: attached, but its TNC or audio input is gone
  std::uint32_t frames_out, frames_in, dropped, errors;
  int audio;     // a modem on audio: 1, or 2 once it has heard a good frame
  int level_db;  // then: the audio peak of the last good frame, dBFS (0 or below)
};
using ModemStateRead = ModemState (*)();
// nullptr: a modem attached and well, nothing more known.
void modem_state_use(ModemStateRead read);
ModemState modem_state();

// True when count `now` has reached `target` (16-bit wrap, up to 32767 ahead).
inline bool pit_reached(std::uint16_t now, std::uint16_t target) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(now - target)) < 0;
}

std::uint16_t pit_read();
std::uint16_t pit_wait_toggle_tx(std::uint16_t target);
std::uint16_t pit_wait_rx_edge(std::uint16_t target);
int carrier_detect();
void clock_catch_up(std::uint16_t bit_times);
// The same for a burst or reception too long for 16 bits: one INT 8 per
// 66 bit times, less one.
void clock_catch_up_long(std::uint32_t bit_times);
// Keys or unkeys the transmitter and shows the activity (tx = on, rx = 0).
void ptt_set(int on);
