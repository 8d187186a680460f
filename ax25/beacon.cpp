// Beacons: a UI frame with the beacon text to the beacon path, on a timer
// and on ALT-B.
#include "ax25/beacon.h"

#include <cstdio>
#include <cstring>

#include "ax25/frame.h"
#include "ax25/link_events.h"
#include "config/settings.h"
#include "modem/out_of_memory.h"

std::uint32_t beacon_deadline = 0;

namespace {

constexpr int MAX_INFO = 256;

// The configured path as shown to the user: without its line end.
void show_bad_path(const char* text) {
  char shown[100];
  std::size_t n = 0;
  while (text[n] != '\0' && text[n] != '\n' && text[n] != '\r' && n + 1 < sizeof shown) {
    shown[n] = text[n];
    ++n;
  }
  shown[n] = '\0';
  char notice[sizeof shown + 40];
  std::snprintf(notice, sizeof notice, "  Beacon not sent -- invalid baddr '%s' \n", shown);
  if (link_events().notice != nullptr) link_events().notice(notice, 1);
}

}  // namespace

void beacon_send() {
  const char* text = Settings.btext != nullptr ? Settings.btext : "";
  std::size_t length = std::strlen(text);
  // No frame may carry more info than a receiver accepts.
  if (length > MAX_INFO) length = MAX_INFO;

  Frame* frame = frame_alloc(static_cast<int>(length));
  if (frame == nullptr) out_of_memory();
  frame->source = Settings.mycall;
  frame->pid = 0xF0;
  frame->control = CTL_UI;
  // A UI beacon is a command, as such beacons are on the air.
  frame->cmdresp = CMD;
  const char* path = Settings.baddr != nullptr ? Settings.baddr : "";
  if (parse_path(path, *frame) != 1) {
    frame_free(frame);
    show_bad_path(path);
    return;
  }
  std::memcpy(frame->info(), text, length);
  frame->info_len = static_cast<std::int16_t>(length);
  frame_send(frame);
  frame_free(frame);
}

void beacon_arm() {
  // A negative interval would put the deadline in the past and send a
  // beacon on every pass: it counts as no periodic beacon.
  if (Settings.beacon > 0)
    beacon_deadline = link_ticks() + 18u * static_cast<std::uint32_t>(Settings.beacon);
  else
    beacon_deadline = 0;
}

void beacon_reset() { beacon_deadline = 0; }
