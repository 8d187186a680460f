// Booting, the clock in use, and the moments at which devices and tests act.
#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "pc/board.h"
#include "pc/console/host_console.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

using EventKey = std::pair<Clocks, int>;  // moment, then order of scheduling

struct Machine {
  std::unique_ptr<Clock> clock;
  VirtualClock* virtual_clock = nullptr;  // the same clock, when it is that one
  PortDevice* device = nullptr;
  std::map<EventKey, std::function<void()>> events;
  std::map<int, Clocks> event_moment;  // id -> moment, for cancel_event
  int next_id = 1;
  Clocks limit = 0;
  // While an event or the timer handler runs, now() is its moment.
  bool firing = false;
  Clocks firing_at = 0;
  // Nothing is due before this moment: a reading of the clock below it
  // (the receiver's polling loop, millions a second) fires nothing.
  Clocks due = 0;
};

Machine machine;

// A port access whose moment stays below this, with the clock counting,
// meets no event, no timer interrupt and no time limit.
void update_horizon() {
  Clocks h = machine.firing ? 0 : machine.due;
  if (machine.limit != 0) h = std::min(h, machine.limit + 1 + kPortAccessCost);
  bus_lane.horizon = h;
}

void reset_common() {
  machine.device = nullptr;
  machine.events.clear();
  machine.event_moment.clear();
  machine.next_id = 1;
  machine.limit = 0;
  machine.firing = false;
  machine.due = 0;
  bus_lane.count = &machine.clock->count();
  bus_lane.last_now = machine.clock->now();
  update_horizon();
  cpu_reset(bus_lane.last_now);
  bus_reset();
  pit_reset();
  printer_reset();
  speaker_reset();
  video_reset();
  keyboard_reset();
  dos_console_reset();
  random_reset();
  device_messages_reset();
}

constexpr std::uint32_t ticks_for_second_of_day(long seconds) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) * 1193182u / 65536u);
}

struct FiringGuard {
  FiringGuard() {
    machine.firing = true;
    update_horizon();
  }
  ~FiringGuard() {
    machine.firing = false;
    update_horizon();
  }
};

}  // namespace

BusLane bus_lane;

Clock& clock() {
  if (!machine.clock) boot_virtual();
  return *machine.clock;
}

void boot_virtual(const CalendarStart& start) {
  machine.virtual_clock = new VirtualClock;
  machine.clock.reset(machine.virtual_clock);
  reset_common();
  std::tm tm{};
  tm.tm_year = start.year - 1900;
  tm.tm_mon = start.month - 1;
  tm.tm_mday = start.day;
  tm.tm_hour = start.hour;
  tm.tm_min = start.minute;
  tm.tm_sec = start.second;
  const std::time_t epoch = timegm(&tm);  // the fields are taken as local time
  calendar_reset_virtual(static_cast<std::int64_t>(epoch));
  const long day_second = static_cast<long>(((epoch % 86400) + 86400) % 86400);
  bios_timer_reset(ticks_for_second_of_day(day_second));
}

void boot_with_clock(Clock* c) {
  boot_virtual();
  machine.clock.reset(c);
  machine.virtual_clock = nullptr;
  reset_common();
}

void boot_host() {
  machine.clock.reset(make_host_clock());
  machine.virtual_clock = nullptr;
  reset_common();
  calendar_reset_host();
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  bios_timer_reset(ticks_for_second_of_day(tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec));
}

bool virtual_clock() { return machine.virtual_clock != nullptr; }

namespace {

Clocks clock_now() { return machine.virtual_clock ? machine.virtual_clock->now() : machine.clock->now(); }

[[gnu::noinline]] Clocks catch_up(Clocks t) {
  FiringGuard guard;
  for (;;) {
    const Clocks irq = next_timer_irq();
    const Clocks ev = machine.events.empty() ? kNever : machine.events.begin()->first.first;
    if (std::min(irq, ev) > t) {
      machine.due = std::min(irq, ev);
      break;
    }
    if (irq <= ev) {
      machine.firing_at = irq;
      timer_catch_up(irq);
    } else {
      auto node = machine.events.extract(machine.events.begin());
      machine.event_moment.erase(node.key().second);
      machine.firing_at = std::max(ev, bus_lane.last_now);
      node.mapped()();
      t = clock_now();  // the action may have stalled the CPU
    }
  }
  bus_lane.last_now = std::max(bus_lane.last_now, t);
  return t;
}

Clocks fast_now() {
  if (machine.firing) return machine.firing_at;
  const Clocks t = clock_now();
  if (t < machine.due) {
    bus_lane.last_now = std::max(bus_lane.last_now, t);
    return t;
  }
  return catch_up(t);
}

}  // namespace

Clocks now() {
  if (!machine.clock) boot_virtual();
  return fast_now();
}

Clocks bus_cycle_slow() {
  if (!machine.clock) boot_virtual();
  const Clocks before = fast_now();
  if (machine.limit != 0 && before > machine.limit) throw Halt{};
  if (machine.virtual_clock) {
    machine.virtual_clock->spend(kPortAccessCost);
  } else {
    machine.clock->spend(kPortAccessCost);
  }
  return fast_now();
}

Clocks clock_lag() { return clock().lag(); }

void stall(Clocks n) {
  clock().spend(n);
  now();
}

void attach_port_device(PortDevice* device) {
  machine.device = device;
  printer_device_changed();
}
PortDevice* port_device() { return machine.device; }

int at_time(Clocks at, std::function<void()> action) {
  const int id = machine.next_id++;
  machine.events.emplace(EventKey{at, id}, std::move(action));
  machine.due = std::min(machine.due, at);
  update_horizon();
  machine.event_moment.emplace(id, at);
  return id;
}

void cancel_event(int id) {
  auto it = machine.event_moment.find(id);
  if (it == machine.event_moment.end()) return;
  machine.events.erase(EventKey{it->second, id});
  machine.event_moment.erase(it);
}

void set_time_limit(Clocks limit) {
  machine.limit = limit;
  update_horizon();
}

// Catches up first in every case, so that what is due has happened.
bool halt_due() {
  const Clocks t = now();
  return machine.limit != 0 && t > machine.limit;
}

void check_halt() {
  if (halt_due()) throw Halt{};
}

bool console_may_bring_key() {
  HostConsole* console = host_console();
  return console != nullptr && !console->input_ended();
}

bool something_can_happen() { return !machine.events.empty() || machine.limit != 0 || console_may_bring_key(); }

Clocks next_scheduled_moment() {
  Clocks next = machine.limit != 0 ? machine.limit + 1 : kNever;
  if (!machine.events.empty()) next = std::min(next, machine.events.begin()->first.first);
  return next;
}

void exit_program(int status) { throw Exit{status & 0xFF}; }

}  // namespace pc
