// Audio in files: a WAV (or any format libsndfile reads) or raw 16-bit
// signed little-endian mono PCM; a FIFO is a raw stream read as it comes.
//
//   std::string why;
//   auto in = radio::open_audio_file_source("rec.wav", 48000, &why);
//   auto out = radio::open_audio_file_sink("sent.wav", 48000, &why);
#pragma once
#include <memory>
#include <string>

#include "radio/audio/audio_endpoint.h"

namespace radio {

// A file with a header libsndfile knows plays at its own rate, first
// channel only; anything else is raw at `rate`. nullptr with the reason.
std::unique_ptr<AudioSource> open_audio_file_source(const std::string& path, int rate, std::string* error);
// WAV when the name ends in ".wav" (any case), else raw. The file is
// complete and readable after every flush, and a WAV header is kept up to
// date with every write, so a killed program leaves a readable file.
std::unique_ptr<AudioSink> open_audio_file_sink(const std::string& path, int rate, std::string* error);

}  // namespace radio
