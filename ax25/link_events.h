// What the link layer tells the layers above it and takes from them: set
// once at start-up by the program around it. A field left nullptr is an
// event nobody takes.
#pragma once
#include <cstdint>

#include "ax25/frame.h"

struct LinkEvents {
  // The link is about to go from old_state to new_state.
  void (*state_changed)(std::uint16_t old_state, std::uint16_t new_state);
  // The send window as 8 characters ('*' held, '-' free; blanks while not
  // connected).
  void (*window_field)(const char* text);
  // Text received in sequence, its line ends already LF.
  void (*received_text)(const char* text, std::uint16_t length);
  // A message for the user; own_line: it starts on a line of its own.
  void (*notice)(const char* text, int own_line);
  // A received line that began with //, without the //.
  void (*remote_command)(char* line);
  // A reply to the connected station (line ends LF).
  void (*remote_reply)(const char* text);
};
void link_events_use(const LinkEvents& events);
const LinkEvents& link_events();

// The tick clock the link and beacon timers are armed on; unset, it stands
// at 0.
using LinkClock = std::uint32_t (*)();
void link_clock_use(LinkClock ticks);
std::uint32_t link_ticks();

// Sees every frame that parsed, before the link does: the heard list and
// the monitor above the link layer.
using FrameWatch = void (*)(Frame* frame);
void frame_watch_use(FrameWatch watch);
void frame_watch(Frame* frame);
