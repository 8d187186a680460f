// Bytes from a terminal (or a headless run's standard input) turned into
// BIOS key codes of the IBM PC keyboard, US layout: scan code in the high
// byte, character in the low byte (0 for ALT and function keys).
//
// A printable character carries its key's scan code; CTRL+letter gives 1-26;
// ESC followed at once by a letter or digit is ALT with that key; ESC alone
// (nothing following within the escape delay) is the ESC key; the escape
// sequences of xterm, tmux/screen and the Linux console give the function
// and cursor keys. A character of code page 437 typed as UTF-8 gives that
// byte with scan code 0 (as ALT+keypad entry does on a PC). Keys without a
// PC equivalent are dropped; a character without a glyph is counted.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

// How long a lone ESC waits for a following byte (as ncurses' ESCDELAY).
inline constexpr int kEscapeDelayMs = 35;

// Sequences one terminal is known to send (from its terminfo entry),
// recognised before the built-in forms. The console that learned them owns
// them; a decoder only looks at them.
struct KeySequences {
  struct Entry {
    std::array<std::uint8_t, 16> bytes{};
    int length = 0;
    std::uint16_t code = 0;
  };
  std::array<Entry, 32> entries{};
  int count = 0;
};

struct KeyDecoder {
  std::array<std::uint8_t, 16> pending{};  // an unfinished sequence
  int length = 0;
  const KeySequences* learned = nullptr;  // none: the built-in forms only
  // Characters typed that no PC key gives (no code page 437 glyph), so
  // that the console can answer each with a beep.
  int refused = 0;
};

// Feeds one byte; the key codes it completes go to out (at most 2). Returns
// how many.
int key_decode_byte(KeyDecoder& decoder, std::uint8_t byte, std::uint16_t* out);
// Nothing followed within the escape delay (or input has ended): completes
// or drops what is pending. Returns the number of codes in out (at most 1).
int key_decode_flush(KeyDecoder& decoder, std::uint16_t* out);
bool key_decode_pending(const KeyDecoder& decoder);

// Adds a sequence that starts with ESC to the table. At most 32; longer
// than 15 bytes ignored.
void key_decode_add_sequence(KeySequences& table, const char* sequence, std::uint16_t code);

}  // namespace pc
