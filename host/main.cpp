// The process entry: the host PC, its modem and console around the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vek.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "pc/port_device.h"
#include "radio/modem_select.h"

int main(int argc, char** argv) {
  // The program's state as before start-up; the command line below is its
  // first step.
  program_boot();
  // A TNC sends the frames again on its own air; T1 waits for that too.
  tx_air_after_use(radio::attached_air_after_burst_ms);
  // The command line's messages belong on the plain terminal, before the
  // screen takes it over.
  int status = vek_command_line(argc, argv);
  if (status >= 0) return status;
  if (const char* modem = std::getenv("VEK_MODEM"); modem && std::strcmp(modem, "help") == 0) {
    radio::print_modem_forms(stdout);
    return 0;
  }

  pc::boot_host();
  modem_state_use(radio::modem_state);
  // The program runs on with nothing on the port; the reason is a word to
  // the user, in the window once the working screen is up and on standard
  // error at exit.
  if (std::string failure; !radio::attach_modem_from_environment(&failure)) pc::device_message(failure);
  // The program never writes row 25: a terminal of 24 lines is enough.
  if (!pc::start_host_console(24)) {
    radio::detach_modem();
    pc::write_device_messages(stderr);
    return 255;
  }
  try {
    vek_start();
  } catch (const pc::Exit& e) {
    status = e.status & 0xFF;
    // A signal ends the run through here too: what was captured is kept.
    vek_ended();
  } catch (const pc::Halt&) {
    // Only the virtual clock halts; should it ever reach here, the run ends
    // as after ALT-X.
    status = 0;
  }
  // A failed run (a refused configuration) leaves its words readable.
  pc::stop_host_console(status == 255);
  radio::detach_modem();
  // The devices' words to the user stay readable in the shell.
  pc::write_device_messages(stderr);
  return status;
}
