// NET/ROM packets (PID 0xCF) made readable for the monitor: routing
// broadcasts, and the network and transport headers with the user text.
// A packet cut short shows the fields that are wholly present, in order,
// up to the first one that is not; nothing past the info is read.
#include <cstdio>
#include <cstring>

#include "ax25/address.h"
#include "monitor/monitor.h"
#include "remote/line_ends.h"

namespace {

constexpr int ALIAS_LEN = 6;
constexpr int ROUTE_LEN = 21;
constexpr int ROUTES_SHOWN = 11;
constexpr int ROUTES_AT = 1 + ALIAS_LEN;
constexpr int OPCODE_AT = 19;
constexpr int TEXT_AT = 20;

enum PieceKind : std::uint8_t { BYTE_VALUE, CALL_VALUE, OPCODE_VALUE, LITERAL };

// One piece of a transport text: a literal and the value after it.
struct Piece {
  const char* prefix;
  PieceKind kind;
  std::uint8_t offset;
};
struct Transport {
  Piece pieces[6];
  bool has_text;
};

constexpr Piece END = {nullptr, LITERAL, 0};

const Transport transports[8] = {
    {{{" Protocol ", BYTE_VALUE, 15}, {", family ", BYTE_VALUE, 16}, END}, true},
    {{{" Connect: ", BYTE_VALUE, 15},
      {"/", BYTE_VALUE, 16},
      {" wnd ", BYTE_VALUE, 20},
      {" ", CALL_VALUE, 21},
      {"@", CALL_VALUE, 28},
      END},
     false},
    {{{" Connect ack: ur ", BYTE_VALUE, 15},
      {"/", BYTE_VALUE, 16},
      {", my ", BYTE_VALUE, 17},
      {"/", BYTE_VALUE, 18},
      {", wnd ", BYTE_VALUE, 20},
      END},
     false},
    {{{" Disconnect: ", BYTE_VALUE, 15}, {"/", BYTE_VALUE, 16}, END}, false},
    {{{" Disconnect ack: ", BYTE_VALUE, 15}, {"/", BYTE_VALUE, 16}, END}, false},
    {{{" Info: ", BYTE_VALUE, 15},
      {"/", BYTE_VALUE, 16},
      {"  txseq ", BYTE_VALUE, 17},
      {" rxseq ", BYTE_VALUE, 18},
      {" ::", LITERAL, 0},
      END},
     true},
    {{{" Info ack: ", BYTE_VALUE, 15},
      {"/", BYTE_VALUE, 16},
      {"  txseq ", BYTE_VALUE, 17},
      {" rxseq ", BYTE_VALUE, 18},
      END},
     false},
    {{{" Unknown transport ", OPCODE_VALUE, OPCODE_AT}, END}, false},
};

Address call_at(const std::uint8_t* p) {
  Address a;
  std::memcpy(a.data(), p, a.size());
  return a;
}

// The alias characters, ended after six or at a NUL.
void alias_text(const std::uint8_t* p, int available, char* out) {
  int n = 0;
  while (n < ALIAS_LEN && n < available && p[n] != 0) {
    out[n] = static_cast<char>(p[n]);
    ++n;
  }
  out[n] = '\0';
}

void append_transport(const Transport& t, const std::uint8_t* info, int length) {
  char value[16];
  for (const Piece& piece : t.pieces) {
    if (piece.prefix == nullptr) break;
    switch (piece.kind) {
      case LITERAL: monitor_append(piece.prefix); break;
      case BYTE_VALUE:
      case OPCODE_VALUE: {
        if (piece.offset + 1 > length) return;
        unsigned v = info[piece.offset];
        if (piece.kind == OPCODE_VALUE) v &= 0x0F;
        std::snprintf(value, sizeof value, "%u", v);
        monitor_append(piece.prefix);
        monitor_append(value);
        break;
      }
      case CALL_VALUE:
        if (piece.offset + 7 > length) return;
        monitor_append(piece.prefix);
        monitor_append(format_call(call_at(info + piece.offset)));
        break;
    }
  }
}

}  // namespace

void netrom_route(const std::uint8_t* entry) {
  char dest[16];
  char alias[ALIAS_LEN + 1];
  std::snprintf(dest, sizeof dest, "%s", format_call(call_at(entry)));
  alias_text(entry + 7, ALIAS_LEN, alias);
  char line[80];
  std::snprintf(line, sizeof line, "%10s %10s    %10s %d\n", dest, alias, format_call(call_at(entry + 13)), entry[20]);
  monitor_append(line);
}

void netrom_decode(std::uint8_t* info, std::uint16_t length) {
  if (length == 0) return;
  const int n = length;
  monitor_append(" NET/ROM: ");

  if (info[0] == 0xFF) {
    char alias[ALIAS_LEN + 1];
    alias_text(info + 1, n - 1, alias);
    monitor_append("Routing for ");
    monitor_append(alias);
    monitor_append("\n");
    int routes = n >= ROUTES_AT ? (n - ROUTES_AT) / ROUTE_LEN : 0;
    if (routes > ROUTES_SHOWN) routes = ROUTES_SHOWN;
    for (int i = 0; i < routes; ++i) netrom_route(info + ROUTES_AT + ROUTE_LEN * i);
    return;
  }

  if (n >= 7) monitor_append(format_call(call_at(info)));
  if (n >= 14) {
    monitor_append(">");
    monitor_append(format_call(call_at(info + 7)));
  }
  if (n >= 15) {
    char ttl[24];
    std::snprintf(ttl, sizeof ttl, " (ttl=%u) ", static_cast<unsigned>(info[14]));
    monitor_append(ttl);
  }
  if (n > OPCODE_AT) {
    const int opcode = info[OPCODE_AT] & 0x0F;
    const Transport& t = transports[opcode < 7 ? opcode : 7];
    append_transport(t, info, n);
    if (t.has_text) {
      monitor_append("\n");
      if (n > TEXT_AT) {
        const std::uint16_t text_len = static_cast<std::uint16_t>(n - TEXT_AT);
        cr_to_lf(info + TEXT_AT, text_len);
        char one[2] = {0, 0};
        for (int i = TEXT_AT; i < n; ++i) {
          if (info[i] == 0) continue;
          one[0] = static_cast<char>(info[i]);
          monitor_append(one);
        }
      }
    }
  }
  monitor_append("\n");
}
