// The scrollback: the window's lines kept as cells (character and attribute)
// once they scroll off the top or a pop-up clears them, a view over them
// moved by the cursor keys, and ALT-W, which writes them to a text file.
#pragma once
#include <cstdint>

inline constexpr int SCROLLBACK_LINES = 2000;
// The status line column that shows the view is scrolled back.
inline constexpr std::int16_t SCROLLBACK_MARK_COL = 72;

// Hooks of the window writers. Between begin and end the window rows hold
// the live window even while the view is scrolled back; end shows the view
// again, moved by the lines that left the window meanwhile, so it stands
// still. The pair nests.
void scrollback_live_begin();
void scrollback_live_end();
// While set, the rows written are the conversation's (term_write), not a
// pop-up's own text, and are kept when they leave the window.
void scrollback_keep(bool on);
// The writer put the cells first_col..end_col - 1 of a row (1..22) there; an
// empty range for an empty line.
void scrollback_written(std::int16_t row, std::int16_t first_col, std::int16_t end_col);
void scrollback_scroll_off();      // row 1 is about to scroll off
void scrollback_window_cleared();  // rows 1-22 are about to be cleared

// UP, DOWN, PGUP, PGDN, HOME and END move the view and give 1; any other key
// first brings the live window back and gives 0.
int scrollback_key(std::uint16_t code);
void scrollback_to_live();
int scrollback_offset();  // lines the view stands back; 0 = live
int scrollback_count();   // lines kept
// ALT-W: asks for a file name and writes the history and the window.
void scrollback_write_command();

// Empty, showing the live window, as before start-up.
void scrollback_reset();
