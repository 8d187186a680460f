// Receive dispatch: every frame handed over by the receiver.
#include "ax25/frame.h"
#include "ax25/link.h"
#include "ax25/link_events.h"

void frame_received(const RawFrame* raw) {
  Frame* frame = frame_parse(raw);
  if (frame == nullptr) return;
  frame_watch(frame);
  if (frame_for_me(frame) != 0) link_input(frame);
  frame_free(frame);
}
