// Sound-card audio through ALSA: "alsa:PCM" names any PCM ALSA knows
// ("default", "plughw:1,0", a PCM of the user's asoundrc).
//
//   std::string why;
//   auto in = radio::open_alsa_source("plughw:1,0", 48000, &why);
//   auto out = radio::open_alsa_sink("plughw:1,0", 48000, &why);
//
// A thread of each endpoint keeps the sound card served, so that reads and
// writes never block: the source queues what the card captured (its wake
// descriptor is readable once 100 ms of samples wait), the sink queues what the
// station sends and plays silence while there is nothing to send. A card
// that offers no mono stream gets the first channel (capture) or the same
// samples on every channel (playback). The rate must be the card's own or
// one that its "plughw:" form converts to.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "radio/audio/audio_endpoint.h"

namespace radio {

std::unique_ptr<AudioSource> open_alsa_source(std::string_view pcm, int rate, std::string* error);
std::unique_ptr<AudioSink> open_alsa_sink(std::string_view pcm, int rate, std::string* error);

}  // namespace radio
