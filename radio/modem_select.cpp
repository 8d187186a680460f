// VEK_MODEM names what hangs on the printer port: "sim:NAME" a shared
// simulated channel (the default, "sim:default"). Each form is a (prefix,
// opener) row; "help" lists them.
#include "radio/modem_select.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "radio/afsk/afsk_modem.h"
#include "radio/afsk/afsk_settings.h"
#include "radio/audio/audio_devices.h"
#include "radio/frames/axudp_modem.h"
#include "radio/frames/kiss_modem.h"
#include "radio/parport/parport_modem.h"
#include "radio/ptt/ptt_devices.h"
#include "radio/sim/sim_channel.h"

namespace radio {
namespace {

// Owns the one attached device; the PC side gets only its raw pointer.
// attach_modem_from_environment fills this from the first row of kForms whose prefix matches,
// modem_state and attached_air_after_burst_ms read it, and detach_modem empties it. Null means
// that nothing is attached.
std::unique_ptr<pc::PortDevice> attached;
// Twelve bytes hold the longest prefix in kForms, "parport" (7 characters and the terminating
// zero); a longer one would be cut by the snprintf that fills this.
char attached_form[12];  // the prefix of VEK_MODEM, without its colon

const char* program_name() { return program_invocation_short_name; }

// substr clamps to the length of s, so a text shorter than the prefix just compares unequal: "sim"
// does not start with "sim:".
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An opener gets the text after its prefix; it returns the device, or
// nullptr with the reason in *why.
using Opener = std::unique_ptr<pc::PortDevice> (*)(std::string_view rest, std::string* why);

// "sim:group:net" arrives here as "group:net" and opens channel "net" with the group option set;
// "sim:net" opens the same name without it.
std::unique_ptr<pc::PortDevice> open_sim(std::string_view name, std::string* why) {
  SimOptions options;
  if (starts_with(name, "group:")) {
    options.group = true;
    // The 6 is the length of "group:". It must go before the name is checked, as a colon is not
    // allowed in a channel name.
    name.remove_prefix(6);
  }
  if (!SimChannel::valid_name(name)) {
    *why = "a channel name is 1 to 32 letters, digits, '-', '_' or '.'";
    return nullptr;
  }
  return SimChannel::open(name, why, options);
}

// Parsing fills *why itself on failure, so a bad setting is reported before any device is opened.
std::unique_ptr<pc::PortDevice> open_afsk(std::string_view rest, std::string* why) {
  AfskSettings settings;
  if (!afsk_parse_settings(rest, &settings, why)) return nullptr;
  return AfskModem::open(settings, why);
}

std::unique_ptr<pc::PortDevice> open_kiss(std::string_view rest, std::string* why) {
  return KissModem::open(rest, why);
}

std::unique_ptr<pc::PortDevice> open_axudp(std::string_view rest, std::string* why) {
  return AxudpModem::open(rest, why);
}

std::unique_ptr<pc::PortDevice> open_parport(std::string_view rest, std::string* why) {
  return ParportModem::open(rest, why);
}

// The prefix includes its colon: the search matches on it, the opener gets what follows it, and
// attached_form drops it.
struct ModemForm {
  std::string_view prefix;
  Opener open;
  std::string_view usage;  // one line of VEK_MODEM=help
};

// The first row that matches wins. Both "kiss:" rows share one opener, which tells tcp from serial
// itself, so the second row serves only the help text. Continuation lines in a usage carry their
// own indent, since print_modem_forms indents just the first.
constexpr ModemForm kForms[] = {
    {"sim:", open_sim,
     "sim:NAME            the simulated channel NAME shared by your stations on this machine\n"
     "  sim:group:NAME      the same, shared on purpose with the users of your group (writable by the group)"},
    {"afsk:", open_afsk,
     "afsk:SETTINGS       the sound-card AFSK modem (Bell 202); SETTINGS, separated by ';':\n"
     "                        in=alsa:PCM | in=udp:PORT | in=file:PATH   audio heard (WAV, else raw s16le mono)\n"
     "                        out=alsa:PCM | out=udp:HOST:PORT | out=file:PATH   audio sent (.wav: WAV, else raw)\n"
     "                        rate=N (48000)  level=X (0.5, full scale 1)  retime=on|off (on)\n"
     "                        ptt=none (VOX) | rts:DEVICE | dtr:DEVICE | cm108:/dev/hidrawN[:GPIO]\n"
     "  afsk:alsa:PCM       the same, with one ALSA PCM both ways (afsk:alsa:plughw:1,0)"},
    {"kiss:", open_kiss, "kiss:tcp:HOST:PORT  a KISS TNC on TCP (an IPv6 HOST in brackets: kiss:tcp:[::1]:8001)"},
    {"kiss:", open_kiss, "kiss:serial:DEVICE[@BAUD]  a KISS TNC on a serial line, raw, 9600 baud unless given"},
    {"axudp:", open_axudp,
     "axudp:LISTEN_PORT:HOST:PORT[;accept=any]  AX.25 frames in UDP datagrams to and from one peer"},
    {"parport:", open_parport, "parport:/dev/parportN  the real printer port, through the ppdev driver"},
};

}  // namespace

void print_modem_forms(std::FILE* to) {
  std::fputs("VEK_MODEM chooses what hangs on the printer port (unset: sim:default):\n", to);
  for (const ModemForm& form : kForms)
    std::fprintf(to, "  %.*s\n", static_cast<int>(form.usage.size()), form.usage.data());
  print_host_devices(to);
}

// The entries stand deeper than the forms, so that no name of the host's
// reads as a form.
void print_host_devices(std::FILE* to, const std::string& sysfs) {
  // Words for the direction column, shared by the card and PCM lists.
  auto ways = [](bool capture, bool playback) {
    return capture && playback ? "capture, playback" : capture ? "capture" : "playback";
  };
  std::fputs("\nSound cards (afsk:alsa:plughw:CARD,DEVICE, or in=/out= with alsa:):\n", to);
  const std::vector<SoundDevice> cards = list_sound_devices();
  for (const SoundDevice& d : cards) {
    // The last column can be pasted after "afsk:" or "in=": card 1, device 0 ends in
    // "alsa:plughw:1,0".
    std::fprintf(to, "    card %d: %s [%s], device %d: %s   %s   alsa:plughw:%d,%d\n", d.card, d.card_id.c_str(),
                 d.card_name.c_str(), d.device, d.device_name.c_str(), ways(d.capture, d.playback), d.card, d.device);
  }
  if (cards.empty()) std::fputs("    (none)\n", to);
  std::fputs("PCM names (alsa:NAME):\n", to);
  const std::vector<PcmName> pcms = list_pcm_names();
  for (const PcmName& p : pcms)
    std::fprintf(to, "    %-24s %s (%s)\n", p.name.c_str(), p.description.c_str(), ways(p.capture, p.playback));
  if (pcms.empty()) std::fputs("    (none)\n", to);
  std::fputs("Serial lines (ptt=rts:DEVICE, ptt=dtr:DEVICE, kiss:serial:DEVICE):\n", to);
  // The sysfs path reaches only the serial and HID lookups; the two sound lists above take no
  // path.
  const std::vector<HostDevice> serial = list_serial_ports(sysfs);
  for (const HostDevice& d : serial) std::fprintf(to, "    %-24s %s\n", d.path.c_str(), d.description.c_str());
  if (serial.empty()) std::fputs("    (none)\n", to);
  std::fputs("CM108-type sound cards' HID devices (ptt=cm108:DEVICE):\n", to);
  const std::vector<HostDevice> hid = list_cm108_devices(sysfs);
  for (const HostDevice& d : hid) std::fprintf(to, "    %-24s %s\n", d.path.c_str(), d.description.c_str());
  if (hid.empty()) std::fputs("    (none)\n", to);
}

bool attach_modem_from_environment(std::string* failure) {
  // The old modem goes first, so a value that fails leaves the port empty rather than on the
  // previous modem.
  detach_modem();
  const char* env = std::getenv("VEK_MODEM");
  // An empty value is taken as unset, as shells make it easy to leave one so.
  const std::string value = (env == nullptr || *env == '\0') ? "sim:default" : env;
  // A view into value, which must outlive it: the text handed to the opener is a slice of this
  // same string.
  const std::string_view v = value;
  // Returns false so that each error path can report and leave in one statement.
  auto fail = [failure](const std::string& text) {
    if (failure != nullptr) {
      *failure = text;
    } else {
      std::fprintf(stderr, "%s: %s\n", program_name(), text.c_str());
    }
    return false;
  };
  for (const ModemForm& form : kForms) {
    if (!starts_with(v, form.prefix)) continue;
    std::string why;
    std::unique_ptr<pc::PortDevice> device = form.open(v.substr(form.prefix.size()), &why);
    // A matching prefix settles the choice: when its opener fails, no later row is tried.
    if (!device) return fail("VEK_MODEM=" + value + ": " + why + "; no modem attached");
    attached = std::move(device);
    // One less than the prefix length drops the colon, so "afsk:" is kept as "afsk". The explicit
    // length is needed because a string_view need not end in a zero.
    std::snprintf(attached_form, sizeof attached_form, "%.*s", static_cast<int>(form.prefix.size() - 1),
                  form.prefix.data());
    // The port gets a borrowed pointer, so attached must keep the device until detach_modem has
    // taken it off the port.
    pc::attach_port_device(attached.get());
    return true;
  }
  return fail("VEK_MODEM=" + value + ": no such modem (VEK_MODEM=help lists the forms); no modem attached");
}

ModemState modem_state() {
  // With nothing attached the counters stay zero: a dynamic_cast of a null pointer gives null, so
  // each block below is skipped.
  ModemState state{attached_form, attached ? 1 : 0, 0, 0, 0, 0, 0, 0, 0};
  if (const auto* frames = dynamic_cast<const FrameModem*>(attached.get())) {
    // Each counter is loaded on its own, so the four need not belong to the same instant while the
    // modem is working.
    const FrameCounts& c = frames->counts();
    state.frames_out = static_cast<std::uint32_t>(c.sent.load());
    state.frames_in = static_cast<std::uint32_t>(c.received.load());
    state.dropped = static_cast<std::uint32_t>(c.dropped.load());
    state.errors = static_cast<std::uint32_t>(c.overflows.load());
  }
  if (const auto* kiss = dynamic_cast<const KissModem*>(attached.get())) {
    // Added to the overflows stored above, so this block must come after the FrameModem one.
    state.errors += static_cast<std::uint32_t>(kiss->kiss_errors());
    state.lost = kiss->connected() ? 0 : 1;
  }
  if (const auto* afsk = dynamic_cast<const AfskModem*>(attached.get())) {
    const AfskModem::Counts c = afsk->counts();
    state.frames_out = static_cast<std::uint32_t>(c.sent);
    state.frames_in = static_cast<std::uint32_t>(c.received);
    state.dropped = static_cast<std::uint32_t>(c.dropped);
    state.errors = static_cast<std::uint32_t>(c.errors);
    state.lost = afsk->lost() ? 1 : 0;
    // audio is 0 for a modem other than AFSK, 1 for AFSK with no frame level yet, and 2 once
    // level_db holds one.
    state.audio = afsk->last_frame_level(&state.level_db) ? 2 : 1;
  }
  return state;
}

// A device that is not a FrameModem, or no device, gives 0.
std::uint32_t attached_air_after_burst_ms() {
  const auto* frames = dynamic_cast<const FrameModem*>(attached.get());
  return frames != nullptr ? frames->air_after_burst_ms() : 0;
}

// Does nothing when no modem is attached, so it may be called repeatedly, and attaching can begin
// with it.
void detach_modem() {
  if (!attached) return;
  // The port is cleared before the device is destroyed, or it would keep a dangling pointer. A
  // different device put there since is left in place.
  if (pc::port_device() == attached.get()) pc::attach_port_device(nullptr);
  attached.reset();
}

}  // namespace radio
