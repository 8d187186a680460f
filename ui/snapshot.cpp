// ALT-J: the screen as it stands, rows 1-24, written to a text file.
#include <cstdio>
#include <cstring>

#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/popup.h"
#include "ui/video.h"

namespace {

constexpr int SNAP_ROWS = 24;
constexpr int SNAP_COLS = 80;

using Picture = char[SNAP_ROWS][SNAP_COLS + 1];

// Reads the cells through the BIOS and puts the cursor back where it was.
void take_picture(Picture& picture) {
  save_cursor();
  for (int r = 0; r < SNAP_ROWS; ++r) {
    int last = -1;
    for (int c = 0; c < SNAP_COLS; ++c) {
      pc::int10_set_cursor_pos(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c));
      auto ch = static_cast<char>(pc::int10_read_char_attr() & 0xFF);
      if (ch == '\0') ch = ' ';
      picture[r][c] = ch;
      if (ch != ' ') last = c;
    }
    picture[r][last + 1] = '\0';
  }
  restore_cursor();
}

bool file_exists(const char* name) {
  std::FILE* f = pc::dos_fopen(name, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

void screen_snapshot() {
  static Picture picture;  // taken before the prompt covers row 23
  take_picture(picture);
  char name[41];
  if (read_line("Snapshot file? --> ", name, 40) == 0 || name[0] == '\0') return;
  if (file_exists(name)) {
    char answer[3];
    if (read_line("File already exists.  Overwrite? [Y/N]", answer, 2) == 0) return;
    if (answer[0] != 'Y' && answer[0] != 'y') return;
  }
  to_upper(name);
  std::FILE* f = pc::dos_fopen(name, "w");
  char message[80];
  if (f == nullptr) {
    std::snprintf(message, sizeof message, "  Can't open '%s' ", name);
    show_message(message);
    return;
  }
  bool ok = true;
  for (const char* row : picture) ok = std::fprintf(f, "%s\n", row) >= 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  std::snprintf(message, sizeof message, ok ? "    Screen saved to %s" : "    Write error on %s", name);
  show_message(message);
}
