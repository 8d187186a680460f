// The demodulator's lines sample by sample on a recording: every change of
// the slicer, the re-timed data and carrier, with the sample it happened
// at, and the level each carrier came in at. Two runs print the same text
// exactly when the demodulator gave the same result on every sample; see
// bench/afsk_lines_same.sh.
//
//   build/afsk_lines_bench FILE.wav
#include <cstdio>
#include <memory>
#include <string>

#include "radio/afsk/afsk_demod.h"
#include "radio/audio/audio_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: afsk_lines_bench FILE.wav\n", stderr);
    return 2;
  }
  std::string why;
  std::unique_ptr<radio::AudioSource> in = radio::open_audio_file_source(argv[1], 48000, &why);
  if (!in) {
    std::fprintf(stderr, "afsk_lines_bench: %s\n", why.c_str());
    return 1;
  }
  radio::AfskDemod demod(in->rate());
  std::printf("rate %d\n", in->rate());
  unsigned long long n = 0;
  float buf[4096];
  for (;;) {
    const std::size_t got = in->read(buf, sizeof buf / sizeof buf[0]);
    if (got == 0) {
      if (in->ended()) break;
      continue;
    }
    for (std::size_t i = 0; i < got; ++i, ++n) {
      demod.push(buf[i]);
      if (demod.raw_changed()) std::printf("%llu raw %d\n", n, demod.raw() ? 1 : 0);
      if (demod.retimed_changed()) std::printf("%llu rxd %d\n", n, demod.retimed() ? 1 : 0);
      if (demod.carrier_changed()) {
        std::printf("%llu dcd %d", n, demod.carrier() ? 1 : 0);
        if (!demod.carrier()) std::printf(" rms %a peak %a", demod.level_rms(), demod.level_peak());
        std::printf("\n");
      }
    }
  }
  std::printf("%llu samples rms %a peak %a\n", n, demod.level_rms(), demod.level_peak());
  return 0;
}
