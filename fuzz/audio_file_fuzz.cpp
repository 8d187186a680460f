// Audio files as a user may hand them over, damaged or not: a sound file
// libsndfile knows, or raw 16-bit PCM. Whatever the bytes, the reader
// gives samples within full scale, never more than asked, and comes to an
// end of the file.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "radio/audio/audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch here;
  // A name ending in .wav, as a user would give a recording.
  fuzz::write_file("in.wav", data, size);
  std::string why;
  auto source = radio::open_audio_file_source("in.wav", 48000, &why);
  if (!source) {
    fuzz::check(!why.empty(), "a refusal says why");
    return 0;
  }
  fuzz::check(source->rate() > 0, "a rate to play at");
  fuzz::check(!source->live(), "a file is not live");
  std::vector<float> samples(997);
  // A header may claim more frames than the file has: bounded by reads.
  for (int reads = 0; reads < 4096 && !source->ended(); ++reads) {
    const std::size_t n = source->read(samples.data(), samples.size());
    fuzz::check(n <= samples.size(), "never more samples than asked");
    for (std::size_t i = 0; i < n; ++i)
      fuzz::check(std::isfinite(samples[i]) && std::fabs(samples[i]) <= 1.0f + 1e-6f, "samples within full scale");
    // All of a file has arrived: a read that finds nothing is its end.
    fuzz::check(n > 0 || source->ended(), "an empty read of a file is its end");
  }
  return 0;
}
