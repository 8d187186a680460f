// Chooses what hangs on the printer port from VEK_MODEM.
#pragma once

namespace radio {

// Attaches the modem named by VEK_MODEM (unset: "sim:default"). A value for
// which no modem exists, or one that cannot be opened, is reported on
// standard error and the PC runs with nothing attached. Returns false then.
bool attach_modem_from_environment();
// Releases the attached modem (at exit).
void detach_modem();

}  // namespace radio
