// What the pieces of the emulated PC offer one another (not the program's
// view: that is pc.h). Each reset runs at boot.
#pragma once
#include <cstdint>

#include "pc/clock.h"
#include "pc/port_device.h"

namespace pc {

// machine.cpp: the clock in use and the virtual-clock bookkeeping.
Clock* make_virtual_clock();        // clock_virtual.cpp
// Tests of the machine's side of a clock: boots as boot_virtual does, but
// on the given clock (owned by the machine from now on).
void boot_with_clock(Clock* clock);
bool halt_due();                    // the time limit has been passed
void check_halt();                  // throws Halt when halt_due()
bool something_can_happen();        // an event, a limit or a console key may still come
bool console_may_bring_key();
// The next at_time event or the moment just past the limit; kNever: neither.
inline constexpr Clocks kNever = ~Clocks{0};
Clocks next_scheduled_moment();
void reset_events();

// cpu.cpp: the interrupt flag and timer interrupt 0.
void cpu_reset(Clocks start);       // IRQ 0 at the multiples of 65536 after start
void timer_catch_up(Clocks t);      // takes the IRQ 0 crossings up to t
Clocks next_timer_irq();

// bios_timer.cpp: the handler of INT 8 and the BIOS data it keeps.
void bios_timer_reset(std::uint32_t ticks);
void bios_timer_handler();

// pit8253.cpp, printer_port.cpp: devices on the bus.
void pit_reset();
std::uint8_t pit_read(Clocks t);
void pit_write_control(std::uint8_t value, Clocks t);
void printer_reset();
std::uint8_t printer_read(std::uint16_t port, Clocks t);
void printer_write(std::uint16_t port, std::uint8_t value, Clocks t);

// bios_video.cpp: the cell screen. attr < 0 keeps the cell's attribute
// (the DOS console); BEL, BS, CR and LF act as the BIOS teletype does.
void video_reset();
void video_put(std::uint8_t ch, int attr);
void video_clear_all();             // attr 0x07, cursor home
void screen_changed();

// bios_keyboard.cpp, dos_console.cpp, calendar.cpp.
void keyboard_reset();
bool key_waiting_now();             // the buffer holds a key; no waiting
// One step of a key wait (may throw Halt): takes what the console has and,
// when may_idle, lets time pass as an idle user's would.
void wait_for_key_step(bool may_idle = true);
void dos_console_reset();
// The idle rule of the key test (dos_console.cpp): a key test that finds
// nothing counts as idle only when the program has done nothing timed since
// the last one. bus.cpp reports each access to the counter.
void note_counter_access();
void calendar_reset_virtual(std::int64_t start_epoch);
void calendar_reset_host();
void random_reset();
void device_messages_reset();     // device_message.cpp

}  // namespace pc
