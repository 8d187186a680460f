// INT 10h/08h: what the cell at the cursor holds.
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

std::uint16_t int10_read_char_attr() {
  const CursorState at = cursor();
  const Cell c = cell(at.row, at.col);
  return static_cast<std::uint16_t>(c.attr << 8 | c.ch);
}

}  // namespace pc
