// The keyboard loop, the key queue, the prompt line and timed messages.
#pragma once
#include <cstdint>

inline constexpr int KEY_QUEUE_SIZE = 400;
inline constexpr int INPUT_MAX = 79;
extern char input_text[INPUT_MAX + 2];
extern std::int16_t input_len;
extern std::int16_t prompt_active;
// F9: frames that fail the check are shown and processed too.
extern std::int16_t show_bad_frames;

void keyboard_loop();
// The words to the user that came before the working screen was up (a
// modem that could not be attached, a TNC not reachable, a log file that
// cannot be opened): lines of their own at the window's output position,
// where they stay until scrolled away, rather than for a moment on the
// input line. Once, after the working screen is drawn.
void show_startup_messages();
std::uint16_t key_get();
void key_push(const std::uint16_t* codes);  // ends with a 0 code
void key_reset();
// The input line, the key queue and the prompt flag as before start-up.
void keyboard_reset();
int read_line(const char* prompt, char* buffer, int maximum);
void show_message(const char* text);
// The key that ended the wait (read from the keyboard), 0 when the time ran out.
std::uint16_t wait_ticks_or_key(std::uint32_t n);
