// The hooks through which the link layer reaches the program above it.
#include "ax25/link_events.h"

namespace {

struct Hooks {
  LinkEvents events{};
  LinkClock clock = nullptr;
  FrameWatch watch = nullptr;
};
Hooks hooks;

}  // namespace

void link_events_use(const LinkEvents& events) { hooks.events = events; }

const LinkEvents& link_events() { return hooks.events; }

void link_clock_use(LinkClock ticks) { hooks.clock = ticks; }

std::uint32_t link_ticks() { return hooks.clock != nullptr ? hooks.clock() : 0; }

void frame_watch_use(FrameWatch watch) { hooks.watch = watch; }

void frame_watch(Frame* frame) {
  if (hooks.watch != nullptr) hooks.watch(frame);
}
