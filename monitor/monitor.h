// The frame monitor, NET/ROM decoding for it, and the heard list.
#pragma once
#include <cstdint>
#include <ctime>

#include "ax25/frame.h"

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
