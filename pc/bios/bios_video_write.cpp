// INT 10h/09h: a character and attribute written `count` times from the
// cursor on. Every byte is stored as its glyph, control codes included, and
// the cursor stays where it is; a run past column 80 goes on in the next
// row, as in the BIOS's text modes, and stops at the end of the screen.
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

void int10_write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
  const CursorState at = cursor();
  int index = at.row * kCols + at.col;
  for (std::uint16_t i = 0; i < count && index < kRows * kCols; ++i, ++index) {
    set_cell(index / kCols, index % kCols, Cell{ch, attr});
  }
}

}  // namespace pc
