// The status line (row 24) and the connection announcements.
#include "ui/status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ax25/link.h"
#include "config/settings.h"
#include "modem/modem_lines.h"
#include "ui/video.h"

std::uint16_t call_width;

namespace {

// What the modem mark last showed: 0 well, 1 no modem, 2 lost.
int modem_shown;

int modem_trouble(const ModemState& m) {
  if (m.attached == 0) return 1;
  return m.lost != 0 ? 2 : 0;
}

// While disconnected the link field is free to say what keeps the radio
// silent.
const char* modem_word(int trouble) {
  static const char* const words[] = {"", "no modem", "modem lost"};
  return words[trouble];
}

}  // namespace

void status_reset() {
  call_width = 0;
  modem_shown = 0;
}

void status_modem() {
  const int trouble = modem_trouble(modem_state());
  if (trouble == modem_shown) return;
  modem_shown = trouble;
  save_cursor();
  put_field(74, 24, 1, static_cast<std::uint8_t>(Settings.status), trouble != 0 ? "!" : " ");
  if (Link.state == LINK_DISCONNECTED)
    put_field(static_cast<std::int16_t>(call_width + 13), 24, 42, static_cast<std::uint8_t>(Settings.status),
              modem_word(trouble));
  restore_cursor();
}

void status_modem_line(char* line, std::size_t size) {
  const ModemState m = modem_state();
  if (m.attached == 0) {
    std::snprintf(line, size, "|      No modem attached");
    return;
  }
  // A modem on audio adds the level of the last good frame, before the
  // counts, which are what a full row cuts.
  char level[16] = "";
  if (m.audio == 1) std::snprintf(level, sizeof level, "  -- dBFS");
  if (m.audio == 2) std::snprintf(level, sizeof level, "  %d dBFS", m.level_db);
  char full[160];
  std::snprintf(full, sizeof full, "|      Modem %.10s %s%s  %lu sent  %lu received  %lu dropped  %lu errors", m.form,
                m.lost != 0 ? "lost" : "attached", level, static_cast<unsigned long>(m.frames_out),
                static_cast<unsigned long>(m.frames_in), static_cast<unsigned long>(m.dropped),
                static_cast<unsigned long>(m.errors));
  if (size == 0) return;
  const std::size_t n = std::min({std::strlen(full), size - 1, std::size_t{80}});  // the row's 80 columns
  std::memcpy(line, full, n);
  line[n] = '\0';
}

void status_line() {
  const char* call = format_call(Settings.mycall);
  call_width = static_cast<std::uint16_t>(std::strlen(call));
  char text[100];
  std::snprintf(text, sizeof text, " VEK %-4s| %-9s%52s|%6s", VEK_VERSION, call, "", "");
  put_field(1, 24, 80, static_cast<std::uint8_t>(Settings.status), text);
  modem_shown = 0;  // the mark is drawn again at the next pass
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
    if (new_state != LINK_DISCONNECTED) {
      std::snprintf(field, sizeof field, "%s%s", field_prefix[new_state], path);
    } else {
      std::snprintf(field, sizeof field, "%s", modem_word(modem_shown));
    }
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
