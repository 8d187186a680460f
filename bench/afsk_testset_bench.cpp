// Writes one recording of the AFSK test set (tests/support/afsk_channel.h)
// and the info field of each frame in it, one a line, for
// bench/afsk_testset.sh to match decoders' output against.
//
//   build/afsk_testset_bench list                   the variants, one a line
//   build/afsk_testset_bench VARIANT SEED OUT.wav OUT.txt
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/afsk_channel.h"
#include "tests/support/afsk_ref.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "list") {
    for (const std::string& v : afsk_channel::variants()) std::printf("%s\n", v.c_str());
    return 0;
  }
  if (argc != 5) {
    std::fputs("usage: afsk_testset_bench list | VARIANT SEED OUT.wav OUT.txt\n", stderr);
    return 2;
  }
  const afsk_channel::Set set =
      afsk_channel::make_set(argv[1], static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  if (set.audio.empty()) {
    std::fprintf(stderr, "afsk_testset_bench: no variant %s\n", argv[1]);
    return 2;
  }
  if (!afsk_ref::write_wav(argv[3], set.audio, set.rate)) {
    std::fprintf(stderr, "afsk_testset_bench: cannot write %s\n", argv[3]);
    return 1;
  }
  std::FILE* f = std::fopen(argv[4], "w");
  if (f == nullptr) return 1;
  for (const std::string& info : set.infos) std::fprintf(f, "%s\n", info.c_str());
  return std::fclose(f) == 0 ? 0 : 1;
}
