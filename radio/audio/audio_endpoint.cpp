// Where the sound-card modem's audio comes from and goes to: each endpoint
// kind is a (prefix, opener) row; a kind without an opener is named in the
// message so that the user knows it is the kind, not the device, that is
// missing. (What keys the radio is opened in ptt_open.cpp.)
#include "radio/audio/audio_endpoint.h"

#include <string>

#include "radio/audio/audio_alsa.h"
#include "radio/audio/audio_file.h"
#include "radio/audio/audio_udp.h"

namespace radio {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

using SourceOpener = std::unique_ptr<AudioSource> (*)(std::string_view rest, int rate, std::string* why);
using SinkOpener = std::unique_ptr<AudioSink> (*)(std::string_view rest, int rate, std::string* why);

std::unique_ptr<AudioSource> file_source(std::string_view rest, int rate, std::string* why) {
  return open_audio_file_source(std::string(rest), rate, why);
}
std::unique_ptr<AudioSink> file_sink(std::string_view rest, int rate, std::string* why) {
  return open_audio_file_sink(std::string(rest), rate, why);
}

struct SourceKind {
  std::string_view prefix;
  SourceOpener open;  // nullptr: not in this version
};
struct SinkKind {
  std::string_view prefix;
  SinkOpener open;
};

constexpr SourceKind kSources[] = {{"file:", file_source}, {"alsa:", open_alsa_source}, {"udp:", open_udp_source}};
constexpr SinkKind kSinks[] = {{"file:", file_sink}, {"alsa:", open_alsa_sink}, {"udp:", open_udp_sink}};

std::string kind_name(std::string_view prefix) {
  std::string name(prefix);
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

}  // namespace

std::unique_ptr<AudioSource> open_audio_source(std::string_view spec, int rate, std::string* error) {
  for (const SourceKind& kind : kSources) {
    if (!starts_with(spec, kind.prefix)) continue;
    if (kind.open == nullptr) {
      *error = "audio input \"" + kind_name(kind.prefix) + ":\" is not available in this version";
      return nullptr;
    }
    return kind.open(spec.substr(kind.prefix.size()), rate, error);
  }
  *error = "no such audio input \"" + std::string(spec) + "\" (alsa:PCM, udp:PORT or file:PATH)";
  return nullptr;
}

std::unique_ptr<AudioSink> open_audio_sink(std::string_view spec, int rate, std::string* error) {
  for (const SinkKind& kind : kSinks) {
    if (!starts_with(spec, kind.prefix)) continue;
    if (kind.open == nullptr) {
      *error = "audio output \"" + kind_name(kind.prefix) + ":\" is not available in this version";
      return nullptr;
    }
    return kind.open(spec.substr(kind.prefix.size()), rate, error);
  }
  *error = "no such audio output \"" + std::string(spec) + "\" (alsa:PCM, udp:HOST:PORT or file:PATH)";
  return nullptr;
}

}  // namespace radio
