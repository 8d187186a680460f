// The heard list: the last 19 stations heard, and the ALT-N screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ax25/address.h"
#include "config/settings.h"
#include "monitor/monitor.h"
#include "pc/pc.h"

HeardEntry* heard_list = nullptr;
std::uint16_t heard_count = 0;

namespace {

constexpr std::uint8_t HEARD_DIRECT = 0x01, HEARD_IP = 0x04, HEARD_NETROM = 0x08, HEARD_TEXT = 0x10;
constexpr std::uint8_t PID_IP = 0xCC, PID_ARP = 0xCD, PID_NETROM = 0xCF;

}  // namespace

void heard_init() {
  // Once per run; a second call only empties the table.
  if (heard_list == nullptr) heard_list = static_cast<HeardEntry*>(std::calloc(HEARD_SIZE, sizeof(HeardEntry)));
  if (heard_list == nullptr) {
    monitor_window().out_of_memory();
    std::abort();
  }
  std::memset(static_cast<void*>(heard_list), 0, HEARD_SIZE * sizeof(HeardEntry));
  heard_count = 0;
}

void heard_update(const Frame* frame) {
  HeardEntry* entry = nullptr;
  HeardEntry* oldest = nullptr;
  for (int i = 0; i < heard_count; ++i) {
    HeardEntry& e = heard_list[i];
    if (addr_differs(e.call, frame->source) == 0) {
      entry = &e;
      break;
    }
    if (oldest == nullptr || e.last_heard < oldest->last_heard) oldest = &e;
  }
  if (entry == nullptr) {
    if (heard_count < HEARD_SIZE)
      entry = &heard_list[heard_count++];
    else
      entry = oldest;
    entry->call = frame->source;
    entry->frames = 0;
    entry->bytes = 0;
    entry->flags = 0;
  }
  entry->last_heard = static_cast<std::int32_t>(pc::calendar_now());
  ++entry->frames;
  const std::uint8_t type = frame_type(frame->control);
  if (type == FT_I || type == FT_UI) {
    entry->bytes += frame->info_len;
    entry->flags |= HEARD_TEXT;
    if (frame->pid == PID_NETROM) entry->flags |= HEARD_NETROM;
    // IP and ARP traffic, as users of such stations would want it marked.
    if (frame->pid == PID_IP || frame->pid == PID_ARP) entry->flags |= HEARD_IP;
  }
  if (frame->ndigis == 0) entry->flags |= HEARD_DIRECT;
}

const char* heard_time(std::time_t t) {
  static char text[16];
  const std::tm local = pc::calendar_local(t);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void heard_show() {
  const auto normal = static_cast<std::uint8_t>(Settings.normal);
  const MonitorWindow& window = monitor_window();
  window.clear();
  window.title(1, "   Nodes Recently Heard   ");
  window.go_to(1, 2);
  if (heard_count == 0) {
    window.puts(normal, "|      ***** None heard *****");
  } else {
    window.puts(normal, "| Node          Time    Count  Bytes  Flags\n\n");
    int order[HEARD_SIZE];
    const int n = heard_count;
    for (int i = 0; i < n; ++i) order[i] = i;
    // Newest first; entries of the same second keep their table order.
    for (int pass = 0; pass + 1 < n; ++pass)
      for (int i = 0; i + 1 < n - pass; ++i)
        if (heard_list[order[i + 1]].last_heard > heard_list[order[i]].last_heard) {
          const int swap = order[i];
          order[i] = order[i + 1];
          order[i + 1] = swap;
        }
    for (int k = 0; k < n; ++k) {
      const HeardEntry& e = heard_list[order[k]];
      char call[16];
      std::snprintf(call, sizeof call, "%s", format_call(e.call));
      char line[120];
      int len = std::snprintf(line, sizeof line, "| %-9s%c  %s  %4ld  %6ld  ", call,
                              (e.flags & HEARD_DIRECT) != 0 ? ' ' : '*', heard_time(e.last_heard),
                              static_cast<long>(e.frames), static_cast<long>(e.bytes));
      std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), "%s%s%s\n",
                    (e.flags & HEARD_TEXT) != 0 ? "Text " : "", (e.flags & HEARD_IP) != 0 ? "IP " : "",
                    (e.flags & HEARD_NETROM) != 0 ? "NET/ROM " : "");
      window.puts(normal, line);
    }
  }
  window.wait_resume(22);
  window.clear();
}

void heard_reset() {
  std::free(heard_list);
  heard_list = nullptr;
  heard_count = 0;
}
