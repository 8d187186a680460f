// The process entry of vektest: the host PC, its modem and console around
// the program. It takes no arguments and reads no configuration.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "pc/machine.h"
#include "radio/afsk/afsk_modem.h"
#include "radio/modem_select.h"
#include "vektest/vektest.h"

namespace {

bool on_terminal() {
  const char* screen = std::getenv("VEK_SCREEN");
  return screen == nullptr || std::strcmp(screen, "headless") != 0;
}

}  // namespace

int main() {
  // As for vek: the forms on the plain terminal, before any screen.
  if (const char* modem = std::getenv("VEK_MODEM"); modem && std::strcmp(modem, "help") == 0) {
    radio::print_modem_forms(stdout);
    return 0;
  }
  pc::boot_host();
  // The alignment mode measures the tones' own edges: a sound-card modem
  // must not re-time them to its bit clock.
  radio::afsk_alignment_use(true);
  if (!radio::attach_modem_from_environment() && on_terminal()) {
    // The reason is on standard error; let it be read before the screen
    // covers it.
    std::fputs("vektest: going on without a modem\n", stderr);
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  if (!pc::start_host_console()) {
    radio::detach_modem();
    return 255;
  }
  int status = 0;
  try {
    vektest_main();
  } catch (const pc::Exit& e) {
    status = e.status & 0xFF;
  } catch (const pc::Halt&) {
    status = 0;  // only the virtual clock halts
  }
  // Ended by a signal: as by ESC, the transmitter unkeyed.
  vektest_end();
  pc::stop_host_console();
  radio::detach_modem();
  pc::write_device_messages(stderr);
  return status;
}
