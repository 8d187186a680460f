// The frame monitor: one header line per frame heard, then its info as
// text or, for NET/ROM, decoded.
#include "monitor/monitor.h"

#include <cstdio>
#include <cstdlib>

#include "ax25/address.h"
#include "config/settings.h"
#include "remote/line_ends.h"

char monitor_text[MONITOR_TEXT_SIZE];

namespace {

MonitorWindow window = {
    [](std::uint8_t, const char*, std::uint16_t) {},
    [](std::uint8_t, const char*) {},
    [](std::uint8_t, const char*) {},
    [] {},
    [] {},
    [](std::int16_t, std::int16_t) {},
    [](std::int16_t, const char*) {},
    [](std::int16_t) {},
    [] { std::abort(); },
};

int monitor_pos = 0;

struct TypeName {
  std::uint8_t type;
  const char* name;
};
constexpr TypeName type_names[] = {
    {FT_I, "I"},   {FT_RR, "RR"},     {FT_RNR, "RNR"},   {FT_REJ, "REJ"}, {FT_UI, "UI"},
    {FT_DM, "DM"}, {FT_SABM, "SABM"}, {FT_DISC, "DISC"}, {FT_UA, "UA"},   {FT_FRMR, "FRMR"},
};

bool carries_pid(std::uint8_t type) { return type == FT_I || type == FT_UI; }

}  // namespace

void monitor_window_use(const MonitorWindow& hooks) { window = hooks; }

const MonitorWindow& monitor_window() { return window; }

void monitor_reset() { monitor_start(); }

void monitor_start() {
  monitor_pos = 0;
  monitor_text[0] = '\0';
}

void monitor_append(const char* text) {
  while (*text != '\0' && monitor_pos < MONITOR_TEXT_SIZE - 1) monitor_text[monitor_pos++] = *text++;
  monitor_text[monitor_pos] = '\0';
}

void monitor_header(const Frame* frame) {
  monitor_start();
  monitor_append(format_call(frame->source));
  monitor_append(">");
  monitor_append(format_call(frame->dest));
  if (frame->ndigis != 0) {
    monitor_append(" [via ");
    for (int i = 0; i < frame->ndigis; ++i) {
      monitor_append(format_call(frame->digis[i]));
      if (frame->repeated[i] != 0) monitor_append("*");
      if (i + 1 < frame->ndigis) monitor_append(",");
    }
    monitor_append("]");
  }
  monitor_append("  <");

  const std::uint8_t type = frame_type(frame->control);
  for (const TypeName& t : type_names)
    if (t.type == type) monitor_append(t.name);

  char piece[24];
  if (carries_pid(type)) {
    if (frame->pid == 0xCF) {
      monitor_append(" (NET/ROM)");
    } else if (frame->pid == 0xF0) {
      monitor_append(" (Text)");
    } else {
      std::snprintf(piece, sizeof piece, " (PID=0x%X)", frame->pid);
      monitor_append(piece);
    }
  }
  if ((frame->control & 0x10) != 0) {
    if (frame->cmdresp == CMD)
      monitor_append(" (P)");
    else if (frame->cmdresp == RESP)
      monitor_append(" (F)");
    else
      monitor_append(" (P/F)");
  }
  if ((type & 3) != 3) {
    std::snprintf(piece, sizeof piece, " R%d", frame->control >> 5);
    monitor_append(piece);
  }
  if (type == FT_I) {
    std::snprintf(piece, sizeof piece, " S%d", (frame->control >> 1) & 7);
    monitor_append(piece);
  }
  monitor_append(">");
}

void monitor_frame(Frame* frame) {
  monitor_header(frame);
  monitor_append(frame->info_len != 0 ? ":\n" : "\n");
  window.newline();
  window.text(static_cast<std::uint8_t>(Settings.bright), monitor_text);
  if (frame->info_len > 0) {
    const std::uint16_t length = static_cast<std::uint16_t>(frame->info_len);
    if (carries_pid(frame_type(frame->control)) && frame->pid == 0xCF) {
      monitor_start();
      netrom_decode(frame->info(), length);
      window.text(static_cast<std::uint8_t>(Settings.normal), monitor_text);
    } else {
      cr_to_lf(frame->info(), length);
      window.write(static_cast<std::uint8_t>(Settings.normal), reinterpret_cast<const char*>(frame->info()), length);
    }
  }
  window.newline();
}
