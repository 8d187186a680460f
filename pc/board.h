// What the pieces of the emulated PC offer one another (not the program's
// view: that is pc.h). Each reset runs at boot.
#pragma once
#include <cstdint>
#include <string>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/port_device.h"

namespace pc {

// machine.cpp: the clock in use and the virtual-clock bookkeeping.
// The virtual clock: PC time moves only when the CPU spends it. Declared
// here so that the machine reads it without a virtual call: the receiver's
// polling loop reads the clock millions of times a second.
class VirtualClock final : public Clock {
 public:
  VirtualClock() { count_.bound = ~Clocks{0}; }  // it only ever counts
  Clocks now() override { return count_.now; }
  void spend(Clocks n) override { count_.now += n; }
  void interrupts_changed(bool /*enabled*/) override {}
  void idle() override;
};
// One I/O cycle of the CPU (bus.cpp): the halt check, the cycle spent, and
// the moment the device sees. What it reads of the machine is kept in one
// place, so that the usual cycle (the clock counting, nothing due) is an
// addition and two comparisons.
struct BusLane {
  CpuCount* count = nullptr;  // the clock's, once booted
  // Below this moment nothing is due, no event is firing and the time
  // limit is not passed.
  Clocks horizon = 0;
  Clocks last_now = 0;  // the latest PC time handed out
  // A port whose reads give held_value before held_until (bus_hold).
  std::uint16_t held_port = 0;
  std::uint8_t held_value = 0xFF;
  Clocks held_until = 0;
};
extern BusLane bus_lane;
Clocks bus_cycle_slow();
inline Clocks bus_cycle() {
  if (CpuCount* const c = bus_lane.count) {
    const Clocks after = c->now + kPortAccessCost;
    if (after <= c->bound && after < bus_lane.horizon) {
      c->now = after;
      bus_lane.last_now = after;  // PC time only goes on
      return after;
    }
  }
  return bus_cycle_slow();
}
// Tests of the machine's side of a clock: boots as boot_virtual does, but
// on the given clock (owned by the machine from now on).
void boot_with_clock(Clock* clock);
bool halt_due();              // the time limit has been passed
void check_halt();            // throws Halt when halt_due()
bool something_can_happen();  // an event, a limit or a console key may still come
bool console_may_bring_key();
// The next at_time event or the moment just past the limit; kNever: neither.
inline constexpr Clocks kNever = ~Clocks{0};
Clocks next_scheduled_moment();

// cpu.cpp: the interrupt flag and timer interrupt 0.
void cpu_reset(Clocks start);   // IRQ 0 at the multiples of 65536 after start
void timer_catch_up(Clocks t);  // takes the IRQ 0 crossings up to t
Clocks next_timer_irq();

// bios_timer.cpp: the handler of INT 8 and the BIOS data it keeps.
void bios_timer_reset(std::uint32_t ticks);
void bios_timer_handler();

// bus.cpp: the ports each device answers, registered by its reset (as an
// ISA card decodes its own addresses). A null reader reads 0xFF, a null
// writer ignores writes. False (and nothing registered) when a port of the
// range is taken already or the bus is full.
using PortReader = std::uint8_t (*)(std::uint16_t port, Clocks t);
using PortWriter = void (*)(std::uint16_t port, std::uint8_t value, Clocks t);
void bus_reset();  // before the devices' resets
bool bus_register(std::uint16_t first, std::uint16_t last, PortReader read, PortWriter write);
// A device whose register reads `value` at every moment before `until`
// (and whose reads change nothing meanwhile) lets the bus answer them; one
// port at a time, released by the device or by the next hold.
void bus_hold(std::uint16_t port, std::uint8_t value, Clocks until);
void bus_release();

// The idle rule of the key test (dos_console.cpp): a key test that finds
// nothing counts as idle only when the program has done nothing timed since
// the last one. The 8253 sets this at each access to counter 0 (a flag,
// not a call: the modem's loops read the counter a million times a
// second); the key test clears it.
inline bool counter_used = false;

// pit8253.cpp: counter 0 as the bus reads and latches it directly, without
// the handler table (ports 0x40-0x43 are the 8253's from boot on, as on the
// PC's board): mode 3, reload 65536, falling by 2 per input clock.
struct Counter0 {
  bool latched = false;
  std::uint16_t latch = 0;
  bool high_next = false;  // the read flip-flop
};
extern Counter0 counter0;
inline std::uint16_t counter0_at(Clocks t) {
  return static_cast<std::uint16_t>(0u - static_cast<std::uint32_t>(2 * t));
}
inline std::uint8_t counter0_read(Clocks t) {
  counter_used = true;
  const std::uint16_t value = counter0.latched ? counter0.latch : counter0_at(t);
  std::uint8_t byte;
  if (counter0.high_next) {
    byte = static_cast<std::uint8_t>(value >> 8);
    counter0.latched = false;
  } else {
    byte = static_cast<std::uint8_t>(value & 0xFF);
  }
  counter0.high_next = !counter0.high_next;
  return byte;
}
inline void counter0_latch_command(Clocks t) {
  counter_used = true;
  if (!counter0.latched) {
    counter0.latch = counter0_at(t);
    counter0.latched = true;
  }
}

// Devices on the bus; each reset registers the device's ports.
void pit_reset();                     // pit8253.cpp: 0x40-0x43
std::uint16_t pit_channel2_reload();  // the speaker's tone divisor (0: 65536)
void printer_reset();                 // printer_port.cpp: 0x378-0x37A
void printer_device_changed();        // another device plugged in, or none
void speaker_reset();                 // speaker.cpp: 0x61

// bios_video.cpp: the cell screen. attr < 0 keeps the cell's attribute
// (the DOS console); BEL, BS, CR and LF act as the BIOS teletype does.
// bios_beep.cpp: the BIOS's beep, through counter 2 and the speaker gate.
void bios_beep();
void video_reset();
void video_put(std::uint8_t ch, int attr);
void video_clear_all();  // attr 0x07, cursor home
void screen_changed();

// bios_keyboard.cpp, dos_console.cpp, calendar.cpp.
void keyboard_reset();
bool key_waiting_now();  // the buffer holds a key; no waiting
// One step of a key wait (may throw Halt): takes what the console has and,
// when may_idle and no key has come, lets time pass as an idle user's
// would. True when it let time pass.
bool wait_for_key_step(bool may_idle = true);
void dos_console_reset();
// The screen (as screen_text) that the last erase-display (ESC [2J) wiped;
// empty if none came.
std::string screen_before_erase();
void calendar_reset_virtual(std::int64_t start_epoch);
void calendar_reset_host();
void random_reset();
void device_messages_reset();  // device_message.cpp

}  // namespace pc
