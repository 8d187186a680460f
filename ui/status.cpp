// The status line (row 24) and the connection announcements.
#include "ui/status.h"

#include <cstdio>
#include <cstring>

#include "ax25/link.h"
#include "config/settings.h"
#include "ui/video.h"

std::uint16_t call_width;

void status_reset() { call_width = 0; }

void status_line() {
  const char* call = format_call(Settings.mycall);
  call_width = static_cast<std::uint16_t>(std::strlen(call));
  char text[100];
  std::snprintf(text, sizeof text, " VEK %-4s| %-9s%52s|%6s", VEK_VERSION, call, "", "");
  put_field(1, 24, 80, static_cast<std::uint8_t>(Settings.status), text);
}

void status_txrx(int tx, int rx) {
  save_cursor();
  put_field(75, 24, 2, static_cast<std::uint8_t>(Settings.status), tx == 1 ? "TX" : "  ");
  put_field(78, 24, 2, static_cast<std::uint8_t>(Settings.status), rx == 1 ? "RX" : "  ");
  restore_cursor();
}

static const char* disc_reason_text(std::uint8_t reason) {
  switch (reason) {
    case DISC_REMOTE: return "(remote)";
    case DISC_TIMEOUT: return "(timeout)";
    case DISC_REMOTE_BUSY: return "(remote busy)";
    default: return "";
  }
}

void status_link(std::uint16_t old_state, std::uint16_t new_state) {
  char path[100];
  std::snprintf(path, sizeof path, "%s", format_path(Link.path));
  save_cursor();
  if (new_state <= LINK_RECOVERY) {
    static const char* const field_prefix[] = {"", "?? ", "-- ", "== ", "== "};
    char field[120] = "";
    if (new_state != LINK_DISCONNECTED) std::snprintf(field, sizeof field, "%s%s", field_prefix[new_state], path);
    // put_field shows the first 42 characters and blanks the rest.
    put_field(static_cast<std::int16_t>(call_width + 13), 24, 42, static_cast<std::uint8_t>(Settings.status), field);
  }
  restore_cursor();
  char line[160];
  if (new_state == LINK_CONNECTED && old_state != LINK_RECOVERY) {
    std::snprintf(line, sizeof line, "***** CONNECTED to %s     ", path);
  } else if (new_state == LINK_DISCONNECTED) {
    std::snprintf(line, sizeof line, "***** DISCONNECTED from %s    %s ", path, disc_reason_text(Link.disc_reason));
  } else {
    return;
  }
  term_printf(static_cast<std::uint8_t>(Settings.inverse), "%s\n", line);
  alert();
}
