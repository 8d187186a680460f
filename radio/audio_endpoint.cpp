// Where the sound-card modem's audio comes from and goes to: each endpoint
// kind is a (prefix, opener) row; a kind this build lacks is named in the
// message so that the user knows it is the kind, not the device, that is
// missing.
#include "radio/audio_endpoint.h"

#include <string>

#include "radio/audio_alsa.h"
#include "radio/audio_file.h"
#include "radio/audio_udp.h"
#include "radio/ptt_lines.h"

namespace radio {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

using SourceOpener = std::unique_ptr<AudioSource> (*)(std::string_view rest, int rate, std::string* why);
using SinkOpener = std::unique_ptr<AudioSink> (*)(std::string_view rest, int rate, std::string* why);
using PttOpener = std::unique_ptr<Ptt> (*)(std::string_view rest, std::string* why);

std::unique_ptr<AudioSource> file_source(std::string_view rest, int rate, std::string* why) {
  return open_audio_file_source(std::string(rest), rate, why);
}
std::unique_ptr<AudioSink> file_sink(std::string_view rest, int rate, std::string* why) {
  return open_audio_file_sink(std::string(rest), rate, why);
}

std::unique_ptr<AudioSource> alsa_source(std::string_view rest, int rate, std::string* why) {
  return open_alsa_source(rest, rate, why);
}
std::unique_ptr<AudioSink> alsa_sink(std::string_view rest, int rate, std::string* why) {
  return open_alsa_sink(rest, rate, why);
}
std::unique_ptr<AudioSource> udp_source(std::string_view rest, int rate, std::string* why) {
  return open_udp_source(rest, rate, why);
}
std::unique_ptr<AudioSink> udp_sink(std::string_view rest, int rate, std::string* why) {
  return open_udp_sink(rest, rate, why);
}
std::unique_ptr<Ptt> rts_ptt(std::string_view rest, std::string* why) {
  return open_ptt_with("rts:" + std::string(rest), real_ptt_host(), PttTiming{}, why);
}
std::unique_ptr<Ptt> dtr_ptt(std::string_view rest, std::string* why) {
  return open_ptt_with("dtr:" + std::string(rest), real_ptt_host(), PttTiming{}, why);
}
std::unique_ptr<Ptt> cm108_ptt(std::string_view rest, std::string* why) {
  return open_ptt_with("cm108:" + std::string(rest), real_ptt_host(), PttTiming{}, why);
}

// VOX: the radio keys itself on the audio.
class NoPtt final : public Ptt {
 public:
  void set(bool) override {}
};
std::unique_ptr<Ptt> no_ptt(std::string_view rest, std::string* why) {
  if (!rest.empty()) {
    *why = "\"none\" takes no device";
    return nullptr;
  }
  return std::make_unique<NoPtt>();
}

struct SourceKind {
  std::string_view prefix;
  SourceOpener open;  // nullptr: not in this version
};
struct SinkKind {
  std::string_view prefix;
  SinkOpener open;
};
struct PttKind {
  std::string_view prefix;
  PttOpener open;
};

constexpr SourceKind kSources[] = {{"file:", file_source}, {"alsa:", alsa_source}, {"udp:", udp_source}};
constexpr SinkKind kSinks[] = {{"file:", file_sink}, {"alsa:", alsa_sink}, {"udp:", udp_sink}};
constexpr PttKind kPtts[] = {{"none", no_ptt}, {"rts:", rts_ptt}, {"dtr:", dtr_ptt}, {"cm108:", cm108_ptt}};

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

std::unique_ptr<Ptt> open_ptt(std::string_view spec, std::string* error) {
  for (const PttKind& kind : kPtts) {
    if (!starts_with(spec, kind.prefix)) continue;
    if (kind.open == nullptr) {
      *error = "PTT \"" + kind_name(kind.prefix) + ":\" is not available in this version";
      return nullptr;
    }
    return kind.open(spec.substr(kind.prefix.size()), error);
  }
  *error = "no such PTT \"" + std::string(spec) + "\" (none, rts:DEVICE, dtr:DEVICE or cm108:/dev/hidrawN[:GPIO])";
  return nullptr;
}

}  // namespace radio
