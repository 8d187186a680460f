// Receive dispatch: every frame handed over by the receiver.
#include "ax25/frame.h"
#include "ax25/link.h"
#include "monitor/monitor.h"
#include "ui/keyboard.h"

void frame_received(const RawFrame* raw) {
  Frame* frame = frame_parse(raw);
  if (frame == nullptr) return;
  heard_update(frame);
  if (link_connected() == 0 && prompt_active == 0) monitor_frame(frame);
  if (frame_for_me(frame) != 0) link_input(frame);
  frame_free(frame);
}
