// Terminal bytes to BIOS key codes. The tables are those of the PC's own
// keyboard (scan code set 1, US layout) as INT 16h/00 reports them.
#include "pc/console/key_decode.h"

#include <cstring>

#include "pc/console/utf8.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Key codes of the 128 ASCII bytes as a terminal sends them. ESC is decided
// by the decoder (it may start a sequence).
constexpr std::array<std::uint16_t, 128> make_ascii_codes() {
  std::array<std::uint16_t, 128> codes{};
  struct KeyCaps {
    std::uint8_t scan;
    char plain, shifted;
  };
  constexpr KeyCaps keys[] = {
      {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},  {0x07, '6', '^'},
      {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},  {0x0D, '=', '+'},
      {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'},
      {0x16, 'u', 'U'},  {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},  {0x1B, ']', '}'},
      {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
      {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
      {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},
      {0x31, 'n', 'N'},  {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
  };
  for (const KeyCaps& k : keys) {
    codes[static_cast<std::uint8_t>(k.plain)] = static_cast<std::uint16_t>(k.scan << 8 | k.plain);
    codes[static_cast<std::uint8_t>(k.shifted)] = static_cast<std::uint16_t>(k.scan << 8 | k.shifted);
  }
  // CTRL+letter: 1-26 with the letter's scan code. A terminal cannot tell
  // CTRL-H, CTRL-I and CTRL-M from Backspace, Tab and Enter.
  for (int letter = 'a'; letter <= 'z'; ++letter) {
    const int ch = letter - 'a' + 1;
    codes[ch] = static_cast<std::uint16_t>((codes[letter] & 0xFF00) | ch);
  }
  codes[0x00] = 0x0300;  // CTRL-@ (CTRL-2)
  codes[0x08] = 0x0E08;
  codes[0x09] = 0x0F09;
  codes[0x0D] = 0x1C0D;
  codes[0x1C] = 0x2B1C;  // CTRL-backslash
  codes[0x1D] = 0x1B1D;  // CTRL-]
  codes[0x1E] = 0x071E;  // CTRL-^ (CTRL-6)
  codes[0x1F] = 0x0C1F;  // CTRL-_ (CTRL-minus)
  codes[0x7F] = 0x0E08;  // the usual Backspace of a terminal
  return codes;
}

constexpr std::array<std::uint16_t, 128> kAsciiCodes = make_ascii_codes();

// ALT+key for the keys that have an ALT code in INT 16h/00: letters, the
// digit row, minus and equals.
std::uint16_t alt_code(std::uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<std::uint8_t>(ch - 'A' + 'a');
  if (ch >= 'a' && ch <= 'z') return static_cast<std::uint16_t>(kAsciiCodes[ch] & 0xFF00);
  if (ch >= '1' && ch <= '9') return static_cast<std::uint16_t>((0x78 + ch - '1') << 8);
  if (ch == '0') return 0x8100;
  if (ch == '-') return 0x8200;
  if (ch == '=') return 0x8300;
  return 0;
}

// Function and cursor keys with their SHIFT, CTRL and ALT codes (0: none).
struct KeyVariants {
  std::uint16_t plain, shift, ctrl, alt;
};

enum FKey { kF1 = 0, kF11 = 10, kF12, kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kBackTab };

constexpr std::array<KeyVariants, 25> make_variants() {
  std::array<KeyVariants, 25> v{};
  for (int i = 0; i < 10; ++i) {
    v[kF1 + i] = {static_cast<std::uint16_t>((0x3B + i) << 8), static_cast<std::uint16_t>((0x54 + i) << 8),
                  static_cast<std::uint16_t>((0x5E + i) << 8), static_cast<std::uint16_t>((0x68 + i) << 8)};
  }
  // F11 and F12 do not exist for INT 16h/00: dropped.
  v[kUp] = {0x4800, 0x4800, 0, 0};
  v[kDown] = {0x5000, 0x5000, 0, 0};
  v[kLeft] = {0x4B00, 0x4B00, 0x7300, 0};
  v[kRight] = {0x4D00, 0x4D00, 0x7400, 0};
  v[kHome] = {0x4700, 0x4700, 0x7700, 0};
  v[kEnd] = {0x4F00, 0x4F00, 0x7500, 0};
  v[kPgUp] = {0x4900, 0x4900, 0x8400, 0};
  v[kPgDn] = {0x5100, 0x5100, 0x7600, 0};
  v[kIns] = {0x5200, 0x5200, 0, 0};
  v[kDel] = {0x5300, 0x5300, 0, 0};
  v[kBackTab] = {0x0F00, 0x0F00, 0, 0};
  return v;
}

constexpr std::array<KeyVariants, 25> kVariants = make_variants();

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
std::uint16_t with_modifier(int key, int modifier) {
  if (key < 0) return 0;
  const KeyVariants& v = kVariants[key];
  const int bits = modifier > 0 ? modifier - 1 : 0;
  if (bits & ~7) return 0;
  if ((bits & 4) && (bits & 2)) return 0;
  if (bits & 4) return v.ctrl;
  if (bits & 2) return v.alt;
  if (bits & 1) return v.shift;
  return v.plain;
}

int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4:
    case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kF1 + n - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kF1 + 5 + n - 17;
    case 23: return kF11;
    case 24: return kF12;
    default: return -1;
  }
}

int letter_key(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return kF1 + (final_byte - 'P');
    case 'Z': return kBackTab;
    default: return -1;
  }
}

// The numeric parameters of a sequence body ("11;5"); false for private or
// intermediate bytes, which none of the keys we know use.
bool parse_params(const std::uint8_t* p, int n, int* values, int* count) {
  *count = 0;
  int value = -1;
  for (int i = 0; i < n; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (p[i] - '0');
      if (value > 1000) return false;
    } else if (p[i] == ';') {
      if (*count == 2) return false;
      values[(*count)++] = value;
      value = -1;
    } else {
      return false;
    }
  }
  if (*count == 2) return false;
  values[(*count)++] = value;
  return true;
}

// ESC [ params final
std::uint16_t csi_code(const std::uint8_t* body, int n, std::uint8_t final_byte) {
  int params[2] = {-1, -1};
  int count = 0;
  if (!parse_params(body, n, params, &count)) return 0;
  const int first = params[0];
  const int modifier = count > 1 ? params[1] : 1;
  if (final_byte == '~') return with_modifier(tilde_key(first), modifier);
  if (first > 1) return 0;
  return with_modifier(letter_key(final_byte), modifier);
}

// ESC O [modifier] final: SS3 forms, with the keypad in application mode.
std::uint16_t ss3_code(const std::uint8_t* body, int n, std::uint8_t final_byte) {
  int params[2] = {-1, -1};
  int count = 0;
  if (!parse_params(body, n, params, &count)) return 0;
  const int modifier = params[count - 1] < 0 ? 1 : params[count - 1];
  switch (final_byte) {
    case 'M': return 0x1C0D;
    case 'j': return 0x372A;
    case 'k': return 0x4E2B;
    case 'm': return 0x4A2D;
    case 'n': return 0x532E;
    case 'o': return 0x352F;
    default: break;
  }
  if (final_byte >= 'p' && final_byte <= 'y') {
    constexpr std::uint8_t pad_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    const int digit = final_byte - 'p';
    return static_cast<std::uint16_t>(pad_scan[digit] << 8 | ('0' + digit));
  }
  if (final_byte == 'Z') return 0;
  return with_modifier(letter_key(final_byte), modifier);
}

// Code page 437 byte of a Unicode character, 0 when it has none (the
// control positions 0x00-0x1F and 0x7F are left out: their glyphs typed
// would look like CTRL keys to the program).
std::uint8_t cp437_of(std::uint32_t code_point) {
  if (code_point < 0x80) return 0;
  for (int b = 0x80; b < 0x100; ++b)
    if (cp437_code_point(static_cast<std::uint8_t>(b)) == code_point) return static_cast<std::uint8_t>(b);
  return 0;
}

enum class Match { None, Prefix, Exact };

Match match_learned(const KeyDecoder& d, std::uint16_t* code) {
  if (d.learned == nullptr) return Match::None;
  Match best = Match::None;
  for (int i = 0; i < d.learned->count; ++i) {
    const KeySequences::Entry& e = d.learned->entries[i];
    if (e.length < d.length || std::memcmp(e.bytes.data(), d.pending.data(), d.length) != 0) continue;
    if (e.length == d.length) {
      *code = e.code;
      return Match::Exact;
    }
    best = Match::Prefix;
  }
  return best;
}

void reset(KeyDecoder& d) { d.length = 0; }

int emit(std::uint16_t code, std::uint16_t* out) {
  if (code == 0) return 0;
  *out = code;
  return 1;
}

// What a pending escape sequence means when nothing more comes.
std::uint16_t escape_alone(const KeyDecoder& d) {
  if (d.length == 1) return 0x011B;
  if (d.length == 2 && d.pending[1] == 'O') return alt_code('O');
  return 0;
}

int decode(KeyDecoder& d, std::uint8_t byte, std::uint16_t* out);

// The byte does not continue the pending sequence: settle that, then start
// again with the byte.
int restart(KeyDecoder& d, std::uint8_t byte, std::uint16_t* out) {
  int n = d.pending[0] == kEsc ? emit(escape_alone(d), out) : 0;
  reset(d);
  return n + decode(d, byte, out + n);
}

int decode_escape(KeyDecoder& d, std::uint8_t byte, std::uint16_t* out) {
  if (d.length == static_cast<int>(d.pending.size())) {
    reset(d);  // a sequence this long is none of ours
    return 0;
  }
  d.pending[d.length++] = byte;
  std::uint16_t code = 0;
  switch (match_learned(d, &code)) {
    case Match::Exact: reset(d); return emit(code, out);
    case Match::Prefix: return 0;
    case Match::None: break;
  }
  const std::uint8_t second = d.pending[1];
  if (d.length == 2) {
    if (byte == kEsc) {  // ESC pressed twice: the first stands alone
      d.length = 1;
      return emit(0x011B, out);
    }
    if (byte == '[' || byte == 'O') return 0;
    if (byte >= 0x80) {  // ALT with a non-ASCII character: the character alone
      reset(d);
      return decode(d, byte, out);
    }
    reset(d);
    return emit(alt_code(byte), out);
  }
  if (second == '[' && d.length >= 3 && d.pending[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (d.length == 3) return 0;
    reset(d);
    return byte >= 'A' && byte <= 'E' ? emit(kVariants[kF1 + byte - 'A'].plain, out) : 0;
  }
  if (byte >= 0x20 && byte <= 0x3F) return 0;  // parameters, intermediates
  if (byte >= 0x40 && byte <= 0x7E) {
    const std::uint8_t* body = d.pending.data() + 2;
    const int n = d.length - 3;
    code = second == '[' ? csi_code(body, n, byte) : ss3_code(body, n, byte);
    reset(d);
    return emit(code, out);
  }
  d.length--;
  return restart(d, byte, out);
}

int decode(KeyDecoder& d, std::uint8_t byte, std::uint16_t* out) {
  if (d.length == 0) {
    if (byte == kEsc) {
      d.pending[d.length++] = byte;
      return 0;
    }
    if (byte < 0x80) return emit(kAsciiCodes[byte], out);
    if (utf8_length(byte) > 0) d.pending[d.length++] = byte;
    return 0;  // a stray continuation byte or an invalid lead is dropped
  }
  if (d.pending[0] == kEsc) return decode_escape(d, byte, out);
  if ((byte & 0xC0) != 0x80) return restart(d, byte, out);
  d.pending[d.length++] = byte;
  if (d.length < utf8_length(d.pending[0])) return 0;
  const std::uint32_t cp = utf8_decode(d.pending.data(), d.length);
  reset(d);
  const std::uint8_t ch = cp437_of(cp);
  if (ch == 0) ++d.refused;
  return emit(ch, out);
}

}  // namespace

int key_decode_byte(KeyDecoder& decoder, std::uint8_t byte, std::uint16_t* out) { return decode(decoder, byte, out); }

int key_decode_flush(KeyDecoder& decoder, std::uint16_t* out) {
  if (decoder.length == 0) return 0;
  const int n = decoder.pending[0] == kEsc ? emit(escape_alone(decoder), out) : 0;
  reset(decoder);
  return n;
}

bool key_decode_pending(const KeyDecoder& decoder) { return decoder.length > 0; }

void key_decode_add_sequence(KeySequences& table, const char* sequence, std::uint16_t code) {
  const std::size_t n = std::strlen(sequence);
  if (n < 2 || n >= table.entries[0].bytes.size() || table.count == static_cast<int>(table.entries.size())) return;
  if (static_cast<std::uint8_t>(sequence[0]) != kEsc) return;  // single bytes have their fixed meaning
  KeySequences::Entry& e = table.entries[table.count++];
  std::memcpy(e.bytes.data(), sequence, n);
  e.length = static_cast<int>(n);
  e.code = code;
}

}  // namespace pc
