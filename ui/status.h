// The status line (row 24) and the connection announcements.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/version.h"

extern std::uint16_t call_width;
void status_reset();  // as before start-up
void status_line();
void status_txrx(int tx, int rx);
void status_link(std::uint16_t old_state, std::uint16_t new_state);
// The modem's trouble (none attached, or its TNC or input lost) as a mark
// in column 74 and, while disconnected, a word in the link field; drawn
// when it changes. Every service pass.
void status_modem();
// The status screen's line for the modem.
void status_modem_line(char* line, std::size_t size);
