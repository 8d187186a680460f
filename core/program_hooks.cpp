// The lower layers reach the program above them only through their hooks;
// here they are set to the program's own routines.
#include "core/program_hooks.h"
#include "core/wire_services.h"

#include "ax25/frame.h"
#include "ax25/link.h"
#include "ax25/link_events.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/out_of_memory.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "remote/remote.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/log.h"
#include "ui/status.h"
#include "ui/video.h"

namespace {

// A frame with a bad FCS goes on only while F9 shows them, marked so.
void take_frame(const RawFrame* frame, int good) {
  if (good == 0) {
    if (show_bad_frames == 0) return;
    term_printf(static_cast<std::uint8_t>(Settings.bright), "~");
  }
  frame_received(frame);
}

// The monitor gives way to a prompt, and to the link's own text unless mcon
// asks for the other stations' frames; the link's own frames are never shown
// then, and each monitor line goes in before the line the contact has open.
void watch_frame(Frame* frame) {
  heard_update(frame);
  if (prompt_active != 0) return;
  if (link_connected() == 0) {
    monitor_frame(frame);
    return;
  }
  if (Settings.mcon == 0 || link_own_frame(frame) != 0) return;
  term_line_aside();
  monitor_frame(frame);
  term_line_back();
}

void show_window_field(const char* text) {
  save_cursor();
  put_field(64, 24, 8, 0x70, text);
  restore_cursor();
}

void show_received(const char* text, std::uint16_t length) {
  term_write(static_cast<std::uint8_t>(Settings.normal), text, length);
}

void show_notice(const char* text, int own_line) {
  if (own_line != 0) term_newline();
  term_printf(static_cast<std::uint8_t>(Settings.inverse), "%s", text);
}

void reply(const char* text) { remote_reply("%s", text); }

bool written_here(std::uint64_t device, std::uint64_t inode) {
  return log_holds(device, inode) || capture_holds(device, inode);
}

}  // namespace

void program_hooks() {
  out_of_memory_use(fatal_out_of_memory);
  rx_hand_over_use(take_frame);
  frame_watch_use(watch_frame);
  link_clock_use(read_ticks);
  tx_burst_ended_use(link_burst_ended);
  link_events_use({status_link, show_window_field, show_received, show_notice, remote_command, reply});
  remote_kept_files_use(written_here);
  wire_config();
  wire_monitor();
}
