// The configuration file reader: the keyword table and its handlers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "pc/pc.h"

char config_path[CONFIG_PATH_MAX + 1] = "VEK.CFG";

namespace {
ConfigConsole console = nullptr;

void message_out(const char* text) {
  if (console != nullptr) console(text);
}

// Lines read so far from the file; the messages quote it.
std::uint16_t config_line;

// Decimal with an optional sign, as the keywords with one number read it.
// Wraps like the PC's integer arithmetic; callers cut it to their width.
std::uint32_t read_decimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10u + static_cast<std::uint32_t>(*text++ - '0');
  return negative ? 0u - value : value;
}

std::int16_t read_number16(const char* text) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(read_decimal(text)));
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// One unsigned number in C notation (0x hex, leading 0 octal, else decimal).
// White space before it is skipped; when no number stands there, 0 is read
// and the position does not move, so every later number reads 0 as well.
std::uint32_t read_c_number(char*& text) {
  char* p = skip_blanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  if (digit_value(*p) >= static_cast<int>(base)) return 0;
  std::uint32_t value = 0;
  while (digit_value(*p) < static_cast<int>(base)) value = value * base + static_cast<std::uint32_t>(digit_value(*p++));
  text = p;
  return negative ? 0u - value : value;
}

void read_port(char* text, PortLine& line, bool with_sense) {
  line.port = static_cast<std::uint16_t>(read_c_number(text));
  line.mask = static_cast<std::uint8_t>(read_c_number(text));
  if (with_sense) line.sense = static_cast<std::int16_t>(static_cast<std::uint16_t>(read_c_number(text)));
}

// An owned copy of the rest of the line; a text that cannot be stored ends
// the reading like a bad value.
char* copy_text(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) {
    config_error("Out of memory");
    return nullptr;
  }
  std::memcpy(copy, text, size);
  return copy;
}

int do_mycall(char* rest) {
  if (parse_call(rest, Settings.mycall) != 0) {
    config_error("Invalid callsign");
    return 1;
  }
  return 0;
}

int do_txdelay(char* rest) {
  std::int32_t flags = static_cast<std::int32_t>(read_number16(rest)) * 1200 / 8000;
  Settings.txdelay = static_cast<std::int16_t>(flags < 2 ? 2 : flags);
  return 0;
}

int set16(std::int16_t& field, char* rest) {
  field = read_number16(rest);
  return 0;
}
int setu16(std::uint16_t& field, char* rest) {
  field = static_cast<std::uint16_t>(read_decimal(rest));
  return 0;
}

int do_pthresh(char* rest) { return set16(Settings.pthresh, rest); }
int do_frack(char* rest) { return set16(Settings.frack, rest); }
int do_retry(char* rest) { return set16(Settings.retry, rest); }
int do_normal(char* rest) { return setu16(Settings.normal, rest); }
int do_inverse(char* rest) { return setu16(Settings.inverse, rest); }
int do_bright(char* rest) { return setu16(Settings.bright, rest); }
int do_status(char* rest) { return setu16(Settings.status, rest); }
int do_message(char* rest) { return setu16(Settings.message, rest); }
int do_sound(char* rest) { return setu16(Settings.sound, rest); }
int do_check(char* rest) { return set16(Settings.check, rest); }
int do_beacon(char* rest) { return set16(Settings.beacon, rest); }
int do_clockskew(char* rest) { return setu16(Settings.clockskew, rest); }

int do_ctext(char* rest) {
  if (Settings.ctext_count >= CTEXT_MAX) {
    config_error("Too many CTEXT lines.");
    return 1;
  }
  char* text = copy_text(rest);
  if (text == nullptr) return 1;
  Settings.ctext[Settings.ctext_count++] = text;
  return 0;
}

int do_btext(char* rest) {
  char* text = copy_text(rest);
  if (text == nullptr) return 1;
  settings_replace_text(Settings.btext, text);
  return 0;
}

int do_baddr(char* rest) {
  char* text = copy_text(rest);
  if (text == nullptr) return 1;
  settings_replace_text(Settings.baddr, text);
  return 0;
}

int do_pttport(char* rest) {
  read_port(rest, Settings.pttport, true);
  return 0;
}
int do_txport(char* rest) {
  read_port(rest, Settings.txport, false);
  return 0;
}
int do_cdport(char* rest) {
  read_port(rest, Settings.cdport, true);
  return 0;
}
int do_rxport(char* rest) {
  read_port(rest, Settings.rxport, false);
  return 0;
}

int do_maxframe(char* rest) {
  Settings.maxframe = read_number16(rest);
  if (Settings.maxframe < 1 || Settings.maxframe > 7) {
    config_error("MAXFRAME must be between 1 and 7");
    return 1;
  }
  return 0;
}

int do_capture(char* rest) {
  Settings.capture = static_cast<std::int32_t>(read_decimal(rest));
  if (Settings.capture < 512 || Settings.capture > 65536) {
    config_error("CAPTURE must be between 512 and 65536 bytes");
    return 1;
  }
  return 0;
}

int do_init(char* rest) {
  std::uint16_t port = static_cast<std::uint16_t>(read_c_number(rest));
  std::uint8_t value = static_cast<std::uint8_t>(read_c_number(rest));
  pc::out(port, value);
  return 0;
}

int do_autowrap(char* rest) {
  Settings.autowrap = read_number16(rest);
  if (Settings.autowrap != 0 && (Settings.autowrap < 10 || Settings.autowrap > 79)) {
    config_error("AUTOWRAP must be zero or between 10 and 79 bytes");
    return 1;
  }
  return 0;
}

int do_paclen(char* rest) {
  Settings.paclen = read_number16(rest);
  if (Settings.paclen < 1 || Settings.paclen > 256) {
    config_error("PACLEN must be between 1 and 256 bytes");
    return 1;
  }
  return 0;
}

// The log file's name: the rest of the line, its blanks and line end cut.
int do_log(char* rest) {
  trim_end(rest);
  char* text = copy_text(rest);
  if (text == nullptr) return 1;
  settings_replace_text(Settings.log, text);
  return 0;
}

int do_logtime(char* rest) {
  char word[WORD_MAX + 1];
  next_word(rest, word);
  if (std::strcmp(word, "local") == 0) {
    Settings.logtime = 0;
  } else if (std::strcmp(word, "utc") == 0) {
    Settings.logtime = 1;
  } else {
    config_error("LOGTIME must be LOCAL or UTC");
    return 1;
  }
  return 0;
}

int do_remotedir(char* rest) { return setu16(Settings.remotedir, rest); }
int do_mcon(char* rest) { return setu16(Settings.mcon, rest); }

}  // namespace

const WordEntry config_keywords[] = {
    {"mycall", do_mycall},     {"txdelay", do_txdelay},     {"pthresh", do_pthresh},     {"frack", do_frack},
    {"retry", do_retry},       {"normal", do_normal},       {"inverse", do_inverse},     {"bright", do_bright},
    {"status", do_status},     {"message", do_message},     {"sound", do_sound},         {"ctext", do_ctext},
    {"btext", do_btext},       {"pttport", do_pttport},     {"txport", do_txport},       {"cdport", do_cdport},
    {"rxport", do_rxport},     {"check", do_check},         {"maxframe", do_maxframe},   {"capture", do_capture},
    {"define", config_define}, {"init", do_init},           {"beacon", do_beacon},       {"baddr", do_baddr},
    {"autowrap", do_autowrap}, {"paclen", do_paclen},       {"clockskew", do_clockskew}, {"log", do_log},
    {"logtime", do_logtime},   {"remotedir", do_remotedir}, {"mcon", do_mcon},           {nullptr, nullptr},
};

void config_console_use(ConfigConsole write) { console = write; }

void config_error(const char* format, ...) {
  char text[200];
  std::snprintf(text, sizeof text, "Error on line %d in configuration file VEK.CFG :\r\n      ", config_line);
  message_out(text);
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  message_out(text);
}

int config_read() {
  std::FILE* file = pc::dos_fopen(config_path, "r");
  if (file == nullptr) {
    char text[100];
    std::snprintf(text, sizeof text, "Error -- Can't find configuration file '%s'   ", config_path);
    message_out(text);
    return 1;
  }
  config_line = 0;
  char line[100];  // 99 characters and the NUL: a longer line comes in pieces
  while (std::fgets(line, sizeof line, file) != nullptr) {
    config_line = static_cast<std::uint16_t>(config_line + 1);
    char* start = skip_blanks(line);
    if (*start == '\0' || *start == '#') continue;
    std::int16_t result = dispatch_word(start, config_keywords);
    if (result == -1) {
      char word[WORD_MAX + 1];
      next_word(start, word);
      char text[WORD_MAX + 40];
      std::snprintf(text, sizeof text, "Line %d unknown cmd %s", config_line, word);
      message_out(text);
    }
    if (result != 0) {
      std::fclose(file);
      return 1;
    }
  }
  std::fclose(file);
  return 0;
}
