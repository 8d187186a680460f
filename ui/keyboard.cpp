// The keyboard loop: the input line, word wrap, the command keys, the key
// queue that macros are played into, the prompt line and timed messages.
#include "ui/keyboard.h"

#include <array>
#include <cstring>
#include <string>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "monitor/monitor.h"
#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/keys.h"
#include "ui/log.h"
#include "ui/popup.h"
#include "ui/scrollback.h"
#include "ui/video.h"

char input_text[INPUT_MAX + 2];
std::int16_t input_len = 0;
std::int16_t prompt_active = 0;
std::int16_t show_bad_frames = 0;

namespace {

constexpr std::int16_t INPUT_ROW = 23;
constexpr char CH_BS = 8, CH_CR = 13, CH_LF = 10, CH_ESC = 27;
constexpr char TYPED_ENTER = key_char(KEY_ENTER), TYPED_BACKSPACE = key_char(KEY_BACKSPACE),
               TYPED_ESC = key_char(KEY_ESC);

struct KeyboardState {
  std::array<std::uint16_t, KEY_QUEUE_SIZE> queue{};
  int read = 0;
  int write = 0;
  // The link state the loop last acted on; -1 makes it look again at once.
  int last_link = -1;
  // A word to the user stands on the input line until this tick.
  bool notice_up = false;
  std::uint32_t notice_until = 0;
};
KeyboardState kbd;

void erase_back() {
  console_out(CH_BS);
  console_out(' ');
  console_out(CH_BS);
}

void append_char(char ch) {
  if (input_len >= INPUT_MAX) return;
  set_cursor(static_cast<std::int16_t>(input_len + 1), INPUT_ROW);
  console_out(ch);
  input_text[input_len++] = ch;
  input_text[input_len] = '\0';
}

void send_line() {
  input_text[input_len] = CH_LF;
  input_text[input_len + 1] = '\0';
  term_text(static_cast<std::uint8_t>(Settings.bright), input_text);
  input_text[input_len] = CH_CR;
  link_send(input_text, static_cast<std::uint16_t>(input_len + 1));
  clear_field(INPUT_ROW, 1, 80);
  input_len = 0;
  input_text[0] = '\0';
}

// A space on a line longer than autowrap: the words before the last blank
// go out as a line of their own, the word being typed stays.
void word_wrap() {
  int i = input_len - 1;
  while (i >= 1 && input_text[i] != ' ') --i;
  if (i < 1) return;
  input_text[i] = CH_LF;
  link_send(input_text, static_cast<std::uint16_t>(i + 1));
  char kept = input_text[i + 1];
  input_text[i + 1] = '\0';
  term_text(static_cast<std::uint8_t>(Settings.bright), input_text);
  input_text[i + 1] = kept;
  auto rest = static_cast<std::int16_t>(input_len - (i + 1));
  std::memmove(input_text, input_text + i + 1, static_cast<std::size_t>(rest));
  input_len = rest;
  input_text[input_len] = '\0';
  clear_field(INPUT_ROW, 1, 80);
  if (input_len != 0) put_field(1, INPUT_ROW, 80, static_cast<std::uint8_t>(Settings.bright), input_text);
}

void edit_key(char ch) {
  if (ch == TYPED_ENTER) {
    send_line();
  } else if (ch == TYPED_BACKSPACE) {
    if (input_len > 0) {
      set_cursor(static_cast<std::int16_t>(input_len + 1), INPUT_ROW);
      erase_back();
      input_text[--input_len] = '\0';
    }
  } else {
    if (ch == ' ' && Settings.autowrap != 0 && input_len > Settings.autowrap) word_wrap();
    append_char(ch);
  }
}

void play_macro(int n) { key_push(Settings.define[static_cast<std::size_t>(n)].data()); }

// The command keys; returns 1 when the program is to end.
int command_key(std::uint16_t code) {
  const CommandKey* key = command_key_of(code);
  if (key == nullptr) return 0;
  switch (key->command) {
    case Command::beacon: beacon_send(); break;
    case Command::connect: connect_prompt(); break;
    case Command::disconnect: link_disconnect(); break;
    case Command::help: help_screen(); break;
    case Command::snapshot:
      screen_snapshot();
      kbd.last_link = -1;
      break;
    case Command::capture:
      capture_command();
      kbd.last_link = -1;
      break;
    case Command::heard: heard_show(); break;
    case Command::pause: pause_screen(); break;
    case Command::status: status_screen(); break;
    case Command::upload:
      upload_file();
      kbd.last_link = -1;
      break;
    case Command::write_scrollback:
      scrollback_write_command();
      kbd.last_link = -1;
      break;
    case Command::exit:
      if (link_connected()) {
        console_puts("\a\a");
        break;
      }
      console_out(CH_ESC);
      console_puts("[2J");
      return 1;
    case Command::macro: play_macro((code - KEY_F1) >> 8); break;
    case Command::bad_frames: show_bad_frames = show_bad_frames != 0 ? 0 : 1; break;
  }
  return 0;
}

// A word to the user that no key asked for (a device, the capture file):
// it stands on the input line for the time of a message, but the loop goes
// on, and a key that comes meanwhile takes the line back and is handled as
// typed, so that nothing typed is lost to it.
void tell_user(const char* text) {
  put_field(1, INPUT_ROW, 80, static_cast<std::uint8_t>(Settings.message), text);
  kbd.notice_up = true;
  kbd.notice_until = read_ticks() + 36;
}

// The typed line back in place of the word to the user.
void end_notice() {
  if (!kbd.notice_up) return;
  kbd.notice_up = false;
  clear_field(INPUT_ROW, 1, 80);
  set_cursor(1, INPUT_ROW);
  for (std::int16_t i = 0; i < input_len; ++i) console_out(input_text[i]);
  set_cursor(static_cast<std::int16_t>(input_len + 1), INPUT_ROW);
}

// A device's word to the user (a modem gone, a channel that failed), one
// per pass.
void show_device_message() {
  std::string text;
  if (!pc::device_message_take(text)) return;
  log_line(text.c_str());
  tell_user(text.c_str());
}

}  // namespace

void show_startup_messages() {
  const auto attr = static_cast<std::uint8_t>(Settings.inverse);
  auto show = [attr](const char* text) {
    term_write(attr, text, static_cast<std::uint16_t>(std::strlen(text)));
    term_newline();
  };
  std::string text;
  while (pc::device_message_take(text)) show(text.c_str());
  if (const char* notice = log_notice_take()) show(notice);
  if (const char* notice = capture_notice_take()) show(notice);
}

void keyboard_loop() {
  key_reset();
  input_len = 0;
  input_text[0] = '\0';
  set_cursor(1, INPUT_ROW);
  kbd.last_link = link_connected();
  for (;;) {
    while (!key_waiting() && link_connected() == kbd.last_link) {
      service_poll();
      if (kbd.notice_up && read_ticks() > kbd.notice_until) end_notice();
      // One word at a time, each for its time.
      if (!kbd.notice_up) show_device_message();
      if (!kbd.notice_up) {
        if (const char* notice = capture_notice_take()) tell_user(notice);
      }
      if (!kbd.notice_up) {
        if (const char* notice = log_notice_take()) tell_user(notice);
      }
    }
    kbd.last_link = link_connected();
    if (kbd.last_link) {
      cursor_typing();
    } else {
      if (input_len != 0) {
        clear_field(INPUT_ROW, 1, 80);
        input_len = 0;
        input_text[0] = '\0';
      }
      cursor_idle();
    }
    for (std::uint16_t code = key_get(); code != 0; code = key_get()) {
      end_notice();
      if (scrollback_key(code)) {
        // A scroll key moves the view; any other brings the live window back first.
      } else if ((code & 0xFF) != 0 && link_connected()) {
        edit_key(static_cast<char>(code & 0xFF));
      } else if (command_key(code)) {
        return;
      }
      set_cursor(static_cast<std::int16_t>(input_len + 1), INPUT_ROW);
    }
  }
}

std::uint16_t key_get() {
  if (kbd.read != kbd.write) {
    std::uint16_t code = kbd.queue[static_cast<std::size_t>(kbd.read)];
    kbd.read = (kbd.read + 1) % KEY_QUEUE_SIZE;
    return code;
  }
  if (key_waiting()) return read_key();
  return 0;
}

void key_push(const std::uint16_t* codes) {
  for (; *codes != 0; ++codes) {
    kbd.queue[static_cast<std::size_t>(kbd.write)] = *codes;
    kbd.write = (kbd.write + 1) % KEY_QUEUE_SIZE;
  }
}

void keyboard_reset() {
  kbd = KeyboardState{};
  std::memset(input_text, 0, sizeof input_text);
  input_len = 0;
  prompt_active = 0;
}

void key_reset() {
  kbd.read = 0;
  kbd.write = 0;
}

int read_line(const char* prompt, char* buffer, int maximum) {
  std::int16_t shape = get_cursor_shape();
  cursor_typing();
  clear_field(INPUT_ROW, 1, 80);
  set_cursor(1, INPUT_ROW);
  prompt_active = 1;
  console_puts(prompt);
  auto prompt_len = static_cast<int>(std::strlen(prompt));
  int n = 0;
  for (;;) {
    service_poll();
    for (std::uint16_t code = key_get(); code != 0; code = key_get()) {
      auto ch = static_cast<char>(code & 0xFF);
      if (ch == 0) continue;
      if (ch == TYPED_ESC || ch == TYPED_ENTER) {
        buffer[n] = '\0';
        clear_field(INPUT_ROW, 1, 80);
        set_cursor_shape(shape);
        prompt_active = 0;
        return ch == TYPED_ENTER ? 1 : 0;
      }
      if (ch == TYPED_BACKSPACE) {
        if (n > 0) {
          set_cursor(static_cast<std::int16_t>(prompt_len + n + 1), INPUT_ROW);
          erase_back();
          --n;
        }
      } else if (n < maximum) {
        set_cursor(static_cast<std::int16_t>(prompt_len + n + 1), INPUT_ROW);
        console_out(ch);
        buffer[n++] = ch;
      }
    }
  }
}

void show_message(const char* text) {
  std::int16_t shape = get_cursor_shape();
  put_field(1, INPUT_ROW, 80, static_cast<std::uint8_t>(Settings.message), text);
  const std::uint16_t key = wait_ticks_or_key(36);
  clear_field(INPUT_ROW, 1, 80);
  set_cursor_shape(shape);
  // A command key pressed on top of the message was meant as a command (ALT-J
  // right after ALT-W); a typed character only ends the message.
  if (key != 0 && key_char(key) == 0) {
    const std::uint16_t again[] = {key, 0};
    key_push(again);
  }
}

std::uint16_t wait_ticks_or_key(std::uint32_t n) {
  std::uint32_t deadline = read_ticks() + n;
  while (!key_waiting() && read_ticks() <= deadline) service_poll();
  if (key_waiting()) return read_key();
  return 0;
}
