// Chooses what hangs on the printer port from VEK_MODEM.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "modem/modem_lines.h"

namespace radio {

// Every accepted form of VEK_MODEM, one a line (VEK_MODEM=help).
// Then the devices of the host those forms can name.
void print_modem_forms(std::FILE* to);
// The host's sound cards and PCM names (through ALSA), serial lines and
// CM108-type HID devices (from the sysfs tree at `sysfs`), each with the
// form that names it; "(none)" under a heading with nothing found.
void print_host_devices(std::FILE* to, const std::string& sysfs = "/sys");

// Attaches the modem named by VEK_MODEM (unset: "sim:default"). A value for
// which no modem exists, or one that cannot be opened, is reported (in
// *failure when given, else on standard error) and the PC runs with nothing
// attached. Returns false then.
bool attach_modem_from_environment(std::string* failure = nullptr);
// What the attached modem tells of itself (the program's modem_state).
ModemState modem_state();
// The time the attached modem still needs to put the last burst on the air
// of its own after the program sent it (a TNC's TXDELAY and the frames), in
// ms; 0 for a modem that is the air itself, or none.
std::uint32_t attached_air_after_burst_ms();
// Releases the attached modem (at exit).
void detach_modem();

}  // namespace radio
