// Pop-up screens and the waits that close them.
#pragma once
#include <cstdint>
#include <ctime>

// When the program started, for the status screen; set at start-up.
extern std::time_t start_time;

void banner();
void wait_start_key();
void wait_resume(std::int16_t row);
void help_screen();
void status_screen();
void pause_screen();
void connect_prompt();
// ALT-J: the screen as it stands, written to a text file.
void screen_snapshot();
