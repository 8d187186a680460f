// Listing the host's sound devices through ALSA's control and hint API.
#include "radio/audio/audio_devices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace radio {
namespace {

// The card's PCM devices with the directions each offers.
void card_devices(int card, std::vector<SoundDevice>& out) {
  snd_ctl_t* ctl = nullptr;
  const std::string hw = "hw:" + std::to_string(card);
  // A card whose control cannot be opened adds nothing to the list; there is no handle to close
  // yet.
  if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) return;
  snd_ctl_card_info_t* info = nullptr;
  snd_ctl_card_info_alloca(&info);
  std::string id, name;
  // When this query fails, id and name stay empty but the card's devices are still listed.
  if (snd_ctl_card_info(ctl, info) == 0) {
    id = snd_ctl_card_info_get_id(info);
    name = snd_ctl_card_info_get_name(info);
  }
  snd_pcm_info_t* pcm = nullptr;
  snd_pcm_info_alloca(&pcm);
  // -1 asks for the first device, and ALSA sets -1 again after the last, which ends the loop as an
  // error does.
  for (int device = -1; snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0;) {
    SoundDevice d{card, device, id, name, "", false, false};
    for (const snd_pcm_stream_t stream : {SND_PCM_STREAM_CAPTURE, SND_PCM_STREAM_PLAYBACK}) {
      snd_pcm_info_set_device(pcm, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(pcm, 0);
      snd_pcm_info_set_stream(pcm, stream);
      // The query fails for a direction the device lacks, so that flag stays false.
      if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;
      (stream == SND_PCM_STREAM_CAPTURE ? d.capture : d.playback) = true;
      // Playback is asked last, so its name wins when both directions exist.
      d.device_name = snd_pcm_info_get_name(pcm);
    }
    if (d.capture || d.playback) out.push_back(d);
  }
  snd_ctl_close(ctl);
}

std::string hint(const void* h, const char* what) {
  char* text = snd_device_name_get_hint(h, what);
  // ALSA returns null for a hint that is not set; otherwise the string is the caller's to free.
  if (text == nullptr) return {};
  std::string s(text);
  std::free(text);
  return s;
}

}  // namespace

std::vector<SoundDevice> list_sound_devices() {
  std::vector<SoundDevice> out;
  for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) card_devices(card, out);
  return out;
}

std::vector<PcmName> list_pcm_names() {
  std::vector<PcmName> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return out;
  for (void** h = hints; *h != nullptr; ++h) {
    PcmName p;
    p.name = hint(*h, "NAME");
    if (p.name.empty()) continue;
    p.description = hint(*h, "DESC");
    for (char& c : p.description) {
      if (c == '\n') c = ' ';
    }
    // No IOID: both ways.
    const std::string io = hint(*h, "IOID");
    // "Input" gives capture only and "Output" playback only; an empty string differs from both, so
    // both flags become true.
    p.capture = io != "Output";
    p.playback = io != "Input";
    out.push_back(p);
  }
  snd_device_name_free_hint(hints);
  return out;
}

}  // namespace radio
