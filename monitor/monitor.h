// The frame monitor, NET/ROM decoding for it, and the heard list.
#pragma once
#include <cstdint>
#include <ctime>

#include "ax25/frame.h"

// What the monitor and the heard list write with, owned by the layers
// above and set at start-up: the window, the wait of a popup screen, and
// the stop when memory runs out (which does not return).
struct MonitorWindow {
  void (*write)(std::uint8_t attr, const char* text, std::uint16_t length);
  void (*text)(std::uint8_t attr, const char* text);
  void (*puts)(std::uint8_t attr, const char* text);
  void (*newline)();
  void (*clear)();
  void (*go_to)(std::int16_t col, std::int16_t row);
  void (*title)(std::int16_t row, const char* text);
  void (*wait_resume)(std::int16_t row);
  void (*out_of_memory)();
};
// Until set: written nowhere, and the stop aborts.
void monitor_window_use(const MonitorWindow& window);
const MonitorWindow& monitor_window();

inline constexpr int MONITOR_TEXT_SIZE = 1000;
extern char monitor_text[MONITOR_TEXT_SIZE];

void monitor_frame(Frame* frame);
void monitor_header(const Frame* frame);
// Empties monitor_text (the append position back to its start).
void monitor_start();
void monitor_reset();  // as before start-up: the text empty
// Appends as much of the text as fits; the buffer always stays one
// NUL-terminated text of at most MONITOR_TEXT_SIZE - 1 characters.
void monitor_append(const char* text);

void netrom_decode(std::uint8_t* info, std::uint16_t length);
void netrom_route(const std::uint8_t* entry);

struct HeardEntry {
  Address call;
  std::int32_t last_heard;
  std::int32_t frames;
  std::int32_t bytes;
  std::uint8_t flags;  // 0x01 direct, 0x04 IP, 0x08 NET/ROM, 0x10 text
};
inline constexpr int HEARD_SIZE = 19;
extern HeardEntry* heard_list;
extern std::uint16_t heard_count;

void heard_init();
void heard_reset();  // the list freed, as before start-up
void heard_update(const Frame* frame);
void heard_show();
const char* heard_time(std::time_t t);
