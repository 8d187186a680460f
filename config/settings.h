// The one record of configuration values, and the fixed values set with the
// defaults.
#pragma once
#include <array>
#include <cstdint>

#include "ax25/address.h"
#include "modem/modem_lines.h"

inline constexpr int CTEXT_MAX = 5;
inline constexpr int MACRO_KEYS = 10;
inline constexpr int MACRO_CODES = 80;
using KeyMacro = std::array<std::uint16_t, MACRO_CODES>;

struct SettingsRecord {
  Address mycall;
  std::int16_t txdelay;  // flags
  std::int16_t pthresh;
  std::int16_t frack;
  std::int16_t retry;
  std::uint16_t normal, inverse, bright, status, message;
  std::uint16_t sound;
  char* ctext[CTEXT_MAX];
  std::int16_t ctext_count;
  char* btext;
  PortLine pttport, txport, cdport, rxport;
  std::int16_t check;
  std::int16_t maxframe;
  std::int32_t capture;
  std::array<KeyMacro, MACRO_KEYS> define;
  std::int16_t beacon;
  char* baddr;
  std::int16_t autowrap;
  std::int16_t paclen;
  std::uint16_t clockskew;
  char* log;                // log file name, may hold date fields; empty = no log
  std::uint16_t logtime;    // 0 = local time stamps, 1 = UTC
  std::uint16_t remotedir;  // 0 = //dir unknown, else it lists the served files
  std::uint16_t mcon;       // 0 = the monitor silent while connected, else it shows other stations
};
extern SettingsRecord Settings;

// Channel access (p-persistence): fixed values set with the defaults, and
// the end of the current wait slot.
extern std::int16_t persist_threshold;
extern std::int16_t slot_ticks;
extern std::uint32_t slot_deadline;

// Also sets the fixed values of channel access and of the transmitter,
// which no keyword changes.
void settings_defaults();
// Texts freed and every field zero, as before start-up.
void settings_reset();

// Puts a text into one of the record's text fields, freeing the heap text it
// held before (the defaults are not on the heap).
void settings_replace_text(char*& field, char* text);
