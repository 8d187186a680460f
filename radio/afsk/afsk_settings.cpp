// Each setting is a (name, handler) row. Values are checked here so that a
// typing error is named before anything is opened.
#include "radio/afsk/afsk_settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace radio {
namespace {

using Handler = bool (*)(std::string_view value, AfskSettings& s, std::string* why);

// Turns the text after "afsk:" into an AfskSettings, either from the "alsa:PCM" shorthand or from
// a ';'-separated list of name=value items. The parser finds each item's row in a table and hands
// the value to that row's handler, which checks it and writes to a local copy of the settings. The
// first failure fills in the message and ends the parse, so the caller's struct is assigned in one
// step at success. Devices and files are named here but not opened.
bool set_in(std::string_view v, AfskSettings& s, std::string* why) {
  if (v.empty()) {
    *why = "in= needs an audio input (alsa:PCM, udp:PORT or file:PATH)";
    return false;
  }
  s.in = std::string(v);
  return true;
}

bool set_out(std::string_view v, AfskSettings& s, std::string* why) {
  if (v.empty()) {
    *why = "out= needs an audio output (alsa:PCM, udp:HOST:PORT or file:PATH)";
    return false;
  }
  s.out = std::string(v);
  return true;
}

bool set_ptt(std::string_view v, AfskSettings& s, std::string* why) {
  if (v.empty()) {
    *why = "ptt= needs none, rts:DEVICE, dtr:DEVICE or cm108:/dev/hidrawN[:GPIO]";
    return false;
  }
  s.ptt = std::string(v);
  return true;
}

bool set_rate(std::string_view v, AfskSettings& s, std::string* why) {
  int rate = 0;
  // from_chars takes no leading space or '+', reports overflow through ec, and stops at the first
  // character that is not a digit. Comparing end with the end of the value is what rejects
  // "48000x".
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rate);
  // The demodulator needs the space tone well below half the rate.
  if (ec != std::errc() || end != v.data() + v.size() || rate < 8000 || rate > 192000) {
    *why = "rate=" + std::string(v) + ": a sample rate is a whole number of Hz from 8000 to 192000";
    return false;
  }
  s.rate = rate;
  return true;
}

bool set_level(std::string_view v, AfskSettings& s, std::string* why) {
  const std::string text(v);
  char* end = nullptr;
  // end stays null for an empty value, which is why emptiness is tested again before end is
  // compared. strtod also reads "nan", and NaN passes both range comparisons, so isfinite has to
  // refuse it.
  const double level = text.empty() ? -1.0 : std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(level) || level <= 0.0 || level > 1.0) {
    *why = "level=" + text + ": the output amplitude is a number above 0 and at most 1 (full scale)";
    return false;
  }
  s.level = level;
  return true;
}

bool set_retime(std::string_view v, AfskSettings& s, std::string* why) {
  if (v == "on" || v == "off") {
    s.retime = v == "on";
    return true;
  }
  *why = "retime=" + std::string(v) + ": on or off";
  return false;
}

struct Setting {
  std::string_view name;
  Handler handle;
};

// A new setting needs a row here. The unknown-setting message in the parser spells the names out
// separately.
constexpr Setting kSettings[] = {
    {"in", set_in},     {"out", set_out},     {"ptt", set_ptt},
    {"rate", set_rate}, {"level", set_level}, {"retime", set_retime},
};

}  // namespace

bool afsk_parse_settings(std::string_view text, AfskSettings* settings, std::string* error) {
  AfskSettings s;
  // The shorthand is not split at ';': the whole text, prefix included, becomes both in and out,
  // and the other settings keep their defaults.
  if (text.substr(0, 5) == "alsa:") {
    if (text.size() == 5) {
      *error = "alsa: needs a PCM name (alsa:plughw:1,0)";
      return false;
    }
    s.in = s.out = std::string(text);
    *settings = s;
    return true;
  }
  bool any_audio = false;
  std::size_t start = 0;
  // Using <= lets empty text and a trailing ';' give one last empty item, which is skipped. After
  // the final item start is size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;  // a stray or trailing ';'
    // The first '=' alone separates name from value, so a PCM name may contain more of them.
    // Without one, the whole item becomes the name: "retime" then finds its row and is refused by
    // the eq test below.
    const std::size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const Setting* found = nullptr;
    for (const Setting& setting : kSettings)
      if (setting.name == name) found = &setting;
    if (found == nullptr || eq == std::string_view::npos) {
      *error = "unknown setting \"" + std::string(item) + "\" (in=, out=, rate=, level=, retime=, ptt=)";
      return false;
    }
    if (!found->handle(item.substr(eq + 1), s, error)) return false;
    if (name == "in" || name == "out") any_audio = true;
  }
  if (!any_audio) {
    *error = "no audio: give in=, out= or both, separated by ';'";
    return false;
  }
  *settings = s;
  return true;
}

}  // namespace radio
