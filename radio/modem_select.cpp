// VEK_MODEM names what hangs on the printer port: "sim:NAME" a shared
// simulated channel (the default, "sim:default"). The sound-card modem and
// the real printer port are not in this version; naming them says so and
// the PC runs with nothing attached.
#include "radio/modem_select.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "radio/sim_channel.h"

namespace radio {
namespace {

std::unique_ptr<SimChannel> attached;

const char* program_name() { return program_invocation_short_name; }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool attach_modem_from_environment() {
  detach_modem();
  const char* env = std::getenv("VEK_MODEM");
  // An empty value is taken as unset, as shells make it easy to leave one so.
  const std::string value = (env == nullptr || *env == '\0') ? "sim:default" : env;
  const std::string_view v = value;
  if (starts_with(v, "sim:")) {
    const std::string_view name = v.substr(4);
    if (!SimChannel::valid_name(name)) {
      std::fprintf(stderr,
                   "%s: VEK_MODEM=%s: a channel name is 1 to 32 letters, digits, '-', '_' or '.'; "
                   "no modem attached\n",
                   program_name(), value.c_str());
      return false;
    }
    std::string why;
    attached = SimChannel::open(name, &why);
    if (!attached) {
      std::fprintf(stderr, "%s: VEK_MODEM=%s: %s; no modem attached\n", program_name(), value.c_str(), why.c_str());
      return false;
    }
    pc::attach_port_device(attached.get());
    return true;
  }
  const char* what = starts_with(v, "afsk:")      ? "the AFSK sound modem is not in this version"
                     : starts_with(v, "parport:") ? "the real printer port is not in this version"
                                                  : "no such modem";
  std::fprintf(stderr, "%s: VEK_MODEM=%s: %s (there is sim:NAME); no modem attached\n", program_name(), value.c_str(),
               what);
  return false;
}

void detach_modem() {
  if (!attached) return;
  if (pc::port_device() == attached.get()) pc::attach_port_device(nullptr);
  attached->report_problem();
  attached.reset();
}

}  // namespace radio
