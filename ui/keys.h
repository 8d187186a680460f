// The BIOS key codes that vek and vektest know (the scan code in the high
// byte, the character in the low, none for ALT and the function keys), the
// names the manuals and the README give them, and the keys vek acts on.
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr std::uint16_t KEY_ALT_A = 0x1E00, KEY_ALT_B = 0x3000, KEY_ALT_C = 0x2E00, KEY_ALT_D = 0x2000,
                               KEY_ALT_E = 0x1200, KEY_ALT_F = 0x2100, KEY_ALT_G = 0x2200, KEY_ALT_H = 0x2300,
                               KEY_ALT_I = 0x1700, KEY_ALT_J = 0x2400, KEY_ALT_K = 0x2500, KEY_ALT_L = 0x2600,
                               KEY_ALT_M = 0x3200, KEY_ALT_N = 0x3100, KEY_ALT_O = 0x1800, KEY_ALT_P = 0x1900,
                               KEY_ALT_Q = 0x1000, KEY_ALT_R = 0x1300, KEY_ALT_S = 0x1F00, KEY_ALT_T = 0x1400,
                               KEY_ALT_U = 0x1600, KEY_ALT_V = 0x2F00, KEY_ALT_W = 0x1100, KEY_ALT_X = 0x2D00,
                               KEY_ALT_Y = 0x1500, KEY_ALT_Z = 0x2C00;
inline constexpr std::uint16_t KEY_F1 = 0x3B00, KEY_F2 = 0x3C00, KEY_F3 = 0x3D00, KEY_F4 = 0x3E00, KEY_F5 = 0x3F00,
                               KEY_F6 = 0x4000, KEY_F7 = 0x4100, KEY_F8 = 0x4200, KEY_F9 = 0x4300, KEY_F10 = 0x4400;
inline constexpr std::uint16_t KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_PGUP = 0x4900, KEY_PGDN = 0x5100,
                               KEY_HOME = 0x4700, KEY_END = 0x4F00;
inline constexpr std::uint16_t KEY_ENTER = 0x1C0D, KEY_BACKSPACE = 0x0E08, KEY_ESC = 0x011B, KEY_SPACE = 0x3920;

// The character of a key; 0 for a key without one.
constexpr char key_char(std::uint16_t code) { return static_cast<char>(code & 0xFF); }

// ALT-A to ALT-Z in the order of the alphabet, as a macro's "~A" gives them.
inline constexpr std::uint16_t KEY_ALT_LETTERS[26] = {
    KEY_ALT_A, KEY_ALT_B, KEY_ALT_C, KEY_ALT_D, KEY_ALT_E, KEY_ALT_F, KEY_ALT_G, KEY_ALT_H, KEY_ALT_I,
    KEY_ALT_J, KEY_ALT_K, KEY_ALT_L, KEY_ALT_M, KEY_ALT_N, KEY_ALT_O, KEY_ALT_P, KEY_ALT_Q, KEY_ALT_R,
    KEY_ALT_S, KEY_ALT_T, KEY_ALT_U, KEY_ALT_V, KEY_ALT_W, KEY_ALT_X, KEY_ALT_Y, KEY_ALT_Z,
};

struct KeyName {
  std::uint16_t code;
  std::string_view name;
};
inline constexpr KeyName KEY_NAMES[] = {
    {KEY_ALT_A, "ALT-A"}, {KEY_ALT_B, "ALT-B"},
    {KEY_ALT_C, "ALT-C"}, {KEY_ALT_D, "ALT-D"},
    {KEY_ALT_E, "ALT-E"}, {KEY_ALT_F, "ALT-F"},
    {KEY_ALT_G, "ALT-G"}, {KEY_ALT_H, "ALT-H"},
    {KEY_ALT_I, "ALT-I"}, {KEY_ALT_J, "ALT-J"},
    {KEY_ALT_K, "ALT-K"}, {KEY_ALT_L, "ALT-L"},
    {KEY_ALT_M, "ALT-M"}, {KEY_ALT_N, "ALT-N"},
    {KEY_ALT_O, "ALT-O"}, {KEY_ALT_P, "ALT-P"},
    {KEY_ALT_Q, "ALT-Q"}, {KEY_ALT_R, "ALT-R"},
    {KEY_ALT_S, "ALT-S"}, {KEY_ALT_T, "ALT-T"},
    {KEY_ALT_U, "ALT-U"}, {KEY_ALT_V, "ALT-V"},
    {KEY_ALT_W, "ALT-W"}, {KEY_ALT_X, "ALT-X"},
    {KEY_ALT_Y, "ALT-Y"}, {KEY_ALT_Z, "ALT-Z"},
    {KEY_F1, "F1"},       {KEY_F2, "F2"},
    {KEY_F3, "F3"},       {KEY_F4, "F4"},
    {KEY_F5, "F5"},       {KEY_F6, "F6"},
    {KEY_F7, "F7"},       {KEY_F8, "F8"},
    {KEY_F9, "F9"},       {KEY_F10, "F10"},
    {KEY_UP, "UP"},       {KEY_DOWN, "DOWN"},
    {KEY_PGUP, "PGUP"},   {KEY_PGDN, "PGDN"},
    {KEY_HOME, "HOME"},   {KEY_END, "END"},
    {KEY_ENTER, "ENTER"}, {KEY_ESC, "ESC"},
    {KEY_SPACE, "SPACE"}, {KEY_BACKSPACE, "BACKSPACE"},
};

// What a command key does. The keyboard loop switches on it, so a command
// reaches the user only through a key of COMMAND_KEYS.
enum class Command : std::uint8_t {
  beacon,
  connect,
  disconnect,
  help,
  snapshot,
  capture,
  heard,
  pause,
  status,
  upload,
  write_scrollback,
  exit,
  macro,
  bad_frames,
};
// Likewise the scrollback keys, which move the view.
enum class Scroll : std::uint8_t { line_back, line_forward, page_back, page_forward, oldest, live };

struct CommandKey {
  std::uint16_t code;
  Command command;
};
inline constexpr CommandKey COMMAND_KEYS[] = {
    {KEY_ALT_B, Command::beacon},
    {KEY_ALT_C, Command::connect},
    {KEY_ALT_D, Command::disconnect},
    {KEY_ALT_H, Command::help},
    {KEY_ALT_J, Command::snapshot},
    {KEY_ALT_L, Command::capture},
    {KEY_ALT_N, Command::heard},
    {KEY_ALT_P, Command::pause},
    {KEY_ALT_S, Command::status},
    {KEY_ALT_U, Command::upload},
    {KEY_ALT_W, Command::write_scrollback},
    {KEY_ALT_X, Command::exit},
    {KEY_F1, Command::macro},
    {KEY_F2, Command::macro},
    {KEY_F3, Command::macro},
    {KEY_F4, Command::macro},
    {KEY_F5, Command::macro},
    {KEY_F6, Command::macro},
    {KEY_F7, Command::macro},
    {KEY_F8, Command::macro},
    {KEY_F9, Command::bad_frames},
};

struct ScrollKey {
  std::uint16_t code;
  Scroll scroll;
};
inline constexpr ScrollKey SCROLL_KEYS[] = {
    {KEY_UP, Scroll::line_back},      {KEY_DOWN, Scroll::line_forward}, {KEY_PGUP, Scroll::page_back},
    {KEY_PGDN, Scroll::page_forward}, {KEY_HOME, Scroll::oldest},       {KEY_END, Scroll::live},
};

// The keys of the input line; any other character is typed.
inline constexpr std::uint16_t EDIT_KEYS[] = {KEY_ENTER, KEY_BACKSPACE};

// The entry of a code in COMMAND_KEYS or SCROLL_KEYS; null when it has none.
constexpr const CommandKey* command_key_of(std::uint16_t code) {
  for (const CommandKey& key : COMMAND_KEYS)
    if (key.code == code) return &key;
  return nullptr;
}
constexpr const ScrollKey* scroll_key_of(std::uint16_t code) {
  for (const ScrollKey& key : SCROLL_KEYS)
    if (key.code == code) return &key;
  return nullptr;
}

// The name of a key; empty for a code without one.
constexpr std::string_view key_name(std::uint16_t code) {
  for (const KeyName& key : KEY_NAMES)
    if (key.code == code) return key.name;
  return {};
}
