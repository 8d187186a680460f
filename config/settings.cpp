// The settings record and its defaults.
#include "config/settings.h"

#include <cstdlib>

#include "modem/tx.h"

SettingsRecord Settings;
std::int16_t persist_threshold;
std::int16_t slot_ticks;
std::uint32_t slot_deadline;

// The default texts live here; only texts read from the file are on the heap.
static char default_btext[] = "";
static char default_baddr[] = "CQ";
static char default_log[] = "";

void settings_replace_text(char*& field, char* text) {
  if (field != nullptr && field != default_btext && field != default_baddr && field != default_log) std::free(field);
  field = text;
}

void settings_defaults() {
  parse_call("NOCALL", Settings.mycall);
  Settings.txdelay = 50;
  frame_flags = 2;
  Settings.sound = 1;
  Settings.pthresh = 0;
  Settings.frack = 3;
  Settings.retry = 7;
  Settings.maxframe = 7;
  settings_replace_text(Settings.btext, default_btext);
  settings_replace_text(Settings.baddr, default_baddr);
  Settings.capture = 2048;
  Settings.beacon = 0;
  for (char*& line : Settings.ctext) {
    std::free(line);
    line = nullptr;
  }
  Settings.ctext_count = 0;
  Settings.autowrap = 0;
  Settings.paclen = 128;
  for (KeyMacro& macro : Settings.define) macro.fill(0);
  persist_threshold = 12000;
  slot_ticks = 2;
  slot_deadline = 0;
  Settings.txport = {0x378, 0x01, 0};
  Settings.pttport = {0x378, 0x02, 0};
  Settings.rxport = {0x379, 0x08, 0};
  Settings.cdport = {0x379, 0x80, 0};
  Settings.clockskew = 0;
  Settings.check = 0;
  settings_replace_text(Settings.log, default_log);
  Settings.logtime = 0;
  Settings.remotedir = 0;
  Settings.mcon = 0;
  // The modem routines read the lines from here on, as the file sets them.
  modem_lines_use({&Settings.pttport, &Settings.txport, &Settings.cdport, &Settings.rxport, &Settings.clockskew});
}

void settings_reset() {
  settings_replace_text(Settings.btext, nullptr);
  settings_replace_text(Settings.baddr, nullptr);
  settings_replace_text(Settings.log, nullptr);
  for (char*& line : Settings.ctext) std::free(line);
  Settings = SettingsRecord{};
}
