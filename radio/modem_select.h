// Chooses what hangs on the printer port from VEK_MODEM.
#pragma once
#include <cstdio>

#include "modem/modem_lines.h"

namespace radio {

// Every accepted form of VEK_MODEM, one a line (VEK_MODEM=help).
void print_modem_forms(std::FILE* to);

// Attaches the modem named by VEK_MODEM (unset: "sim:default"). A value for
// which no modem exists, or one that cannot be opened, is reported on
// standard error and the PC runs with nothing attached. Returns false then.
bool attach_modem_from_environment();
// What the attached modem tells of itself (the program's modem_state).
ModemState modem_state();
// Releases the attached modem (at exit).
void detach_modem();

}  // namespace radio
