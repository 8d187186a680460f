// The sound cards and PCM names the host's ALSA knows, for VEK_MODEM=help:
// what arecord -l / aplay -l and aplay -L show, so that an afsk form can be
// written without those tools.
#pragma once
#include <string>
#include <vector>

namespace radio {

struct SoundDevice {
  int card = 0, device = 0;
  std::string card_id, card_name, device_name;
  bool capture = false, playback = false;
};
// Every PCM device of every card, in card and device order.
std::vector<SoundDevice> list_sound_devices();

struct PcmName {
  std::string name;         // as alsa: takes it
  std::string description;  // ALSA's words for it, lines joined
  bool capture = true, playback = true;
};
// The PCM names of ALSA's configuration (the hints aplay -L lists).
std::vector<PcmName> list_pcm_names();

}  // namespace radio
