// The host side of the screen and keyboard: the user's terminal through
// ncurses, or headless. Only this knows that a host terminal exists.
#pragma once
#include <span>

namespace pc {

class HostConsole {
 public:
  virtual ~HostConsole() = default;
  // Moves keys that have arrived into the BIOS buffer (key_buffer_push),
  // waiting at most timeout_ms for one (0: do not wait; also wakes when one
  // of `wake` becomes readable; -1 entries are left out).
  virtual void poll_keys(int timeout_ms, std::span<const int> wake) = 0;
  // Draws what changed on the emulated screen.
  virtual void refresh() = 0;
  // Called by the clock while the program is busy (interrupts off
  // included), often: shows the screen within about 50 ms of a change
  // without holding the CPU up (a terminal hands a copy to its renderer
  // thread), and serves a dump asked for meanwhile. Cheap when there is
  // nothing to do.
  virtual void publish() {}
  virtual void beep() = 0;
  // True once no key can ever come again (headless input ended).
  virtual bool input_ended() const = 0;
};

// The console in use, or nullptr (virtual-clock tests).
HostConsole* host_console();

}  // namespace pc
