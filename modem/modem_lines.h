// The modem lines and the bit timer: counter 0 of the 8253 in counter units
// (falling by 2 per input clock; one bit at 1200 bit/s is 1988 units).
#pragma once
#include <cstdint>

inline constexpr std::uint16_t BIT_UNITS = 1988;
inline constexpr std::uint16_t HALF_BIT_UNITS = 994;
inline constexpr std::uint16_t RX_TIMEOUT_UNITS = 20000;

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
// Keys or unkeys the transmitter and shows "TX" (vek only).
void ptt_set(int on);
