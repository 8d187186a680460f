// The status line (row 24) and the connection announcements.
#pragma once
#include <cstdint>

#include "ui/version.h"

extern std::uint16_t call_width;
void status_reset();  // as before start-up
void status_line();
void status_txrx(int tx, int rx);
void status_link(std::uint16_t old_state, std::uint16_t new_state);
