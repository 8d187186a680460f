// ALT-J: the screen as it stands, rows 1-24, written to a text file.
#include <cstdio>

#include "pc/pc.h"
#include "ui/popup.h"
#include "ui/text_file.h"
#include "ui/video.h"

namespace {

constexpr int SNAP_ROWS = 24;
constexpr int SNAP_COLS = 80;

using Picture = char[SNAP_ROWS][SNAP_COLS + 1];

// Reads the cells through the BIOS and puts the cursor back where it was.
void take_picture(Picture& out) {
  save_cursor();
  for (int r = 0; r < SNAP_ROWS; ++r) {
    int last = -1;
    for (int c = 0; c < SNAP_COLS; ++c) {
      pc::int10_set_cursor_pos(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c));
      auto ch = static_cast<char>(pc::int10_read_char_attr() & 0xFF);
      if (ch == '\0') ch = ' ';
      out[r][c] = ch;
      if (ch != ' ') last = c;
    }
    out[r][last + 1] = '\0';
  }
  restore_cursor();
}

Picture picture;  // taken before the prompt covers row 23

bool write_picture(std::FILE* f) {
  bool ok = true;
  for (const char* row : picture) ok = std::fprintf(f, "%s\n", row) >= 0 && ok;
  return ok;
}

}  // namespace

void screen_snapshot() {
  take_picture(picture);
  text_file_command("Snapshot file? --> ", "    Screen saved to %s", write_picture);
}
