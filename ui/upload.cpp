// ALT-U: a text file sent over the connection, paced by the send window.
#include <cstdio>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/keys.h"
#include "ui/video.h"

namespace {

constexpr std::size_t CHUNK = 256;

void beeps(int n) {
  for (int i = 0; i < n; ++i) console_out('\a');
}

// The length on disk: text reading turns CR LF into one byte.
long file_size(const char* name) {
  std::FILE* raw = pc::dos_fopen(name, "rb");
  if (raw == nullptr) return 0;
  long size = std::fseek(raw, 0, SEEK_END) == 0 ? std::ftell(raw) : 0;
  std::fclose(raw);
  return size < 0 ? 0 : size;
}

// Waits until the window has room; false when the upload is to stop.
bool wait_for_window() {
  for (;;) {
    service_poll();
    if (key_waiting() && read_key() == KEY_ESC) return false;
    if (!link_connected()) return false;
    if (!window_full()) return true;
  }
}

}  // namespace

void upload_file() {
  if (!link_connected()) {
    beeps(2);
    return;
  }
  char name[41];
  if (!read_line("Upload what file? --> ", name, 40) || name[0] == '\0') return;
  to_upper(name);
  std::FILE* file = pc::dos_fopen(name, "r");
  if (file == nullptr) {
    show_message("  File Open Error");
    return;
  }
  const long size = file_size(name);
  const std::int16_t shape = get_cursor_shape();
  cursor_idle();
  char line[128];
  std::snprintf(line, sizeof line, "    Uploading %-40s   Press <ESC> to abort", name);
  put_field(1, 23, 80, static_cast<std::uint8_t>(Settings.inverse), line);
  const std::uint32_t start = read_ticks();

  bool aborted = false;
  char chunk[CHUNK];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0) break;
    if (!wait_for_window()) {
      aborted = true;
      break;
    }
    link_send(chunk, static_cast<std::uint16_t>(n));
    term_write(static_cast<std::uint8_t>(Settings.bright), chunk, static_cast<std::uint16_t>(n));
  }

  if (aborted) {
    beeps(2);
    show_message("    Upload aborted.");
  } else {
    std::uint32_t seconds = (read_ticks() - start) / 18u;
    if (seconds == 0) seconds = 1;
    if (std::ferror(file)) {
      show_message(" File read error");
    } else {
      if (Settings.sound != 0) beeps(4);
      char summary[128];
      std::snprintf(summary, sizeof summary, "    Upload complete.  (%d seconds for %ld bytes = %ld bytes/sec)",
                    static_cast<int>(seconds), size, size / static_cast<long>(seconds));
      show_message(summary);
    }
  }
  clear_field(23, 1, 80);
  set_cursor_shape(shape);
  std::fclose(file);
}
