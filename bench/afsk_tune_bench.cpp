// A quick look at the AFSK demodulator's parameters on test-set files
// (bench/afsk_testset.sh's sets, or any WAV with a list of the infos sent
// beside it as NAME.txt): its re-timed bits, while carrier lasts, go
// through the tests' own deframer, and the frames found whose info was
// sent are counted. Not the program's receiver (vek-decode is the figure);
// close enough to compare settings fast.
//
//   build/afsk_tune_bench [NAME=VALUE...] FILE.wav...
//   names: pull_searching pull_locked rate_searching rate_locked max_rate
//          rise_need rise_of rise_window hold_need hold_of hold_window
//          corr_bits band_bits agc_decay_s min_level eq_step eq_taps
//          eq_spacing_s eq_attack_s
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "radio/afsk/afsk_demod.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"

namespace {

bool set_param(radio::AfskRxParams& p, const std::string& name, double v) {
  std::map<std::string, double*> d = {{"pull_searching", &p.clock.pull_searching},
                                      {"pull_locked", &p.clock.pull_locked},
                                      {"search_spread", &p.clock.search_spread},
                                      {"rate_locked", &p.clock.rate_locked},
                                      {"max_rate", &p.clock.max_rate},
                                      {"rise_window", &p.clock.rise_window},
                                      {"hold_window", &p.clock.hold_window},
                                      {"gap_bits", &p.clock.gap_bits},
                                      {"soon_bits", &p.clock.soon_bits},
                                      {"hold_depth", &p.clock.hold_depth},
                                      {"corr_bits", &p.corr_bits},
                                      {"band_bits", &p.band_bits},
                                      {"agc_decay_s", &p.agc_decay_s},
                                      {"agc_attack_s", &p.agc_attack_s},
                                      {"min_level", &p.min_level},
                                      {"eq_step", &p.eq_step},
                                      {"eq_attack_s", &p.eq_attack_s},
                                      {"eq_spacing_s", &p.eq_spacing_s},
                                      {"band_low_hz", &p.band_low_hz},
                                      {"band_high_hz", &p.band_high_hz}};
  std::map<std::string, int*> i = {{"rise_need", &p.clock.rise_need},
                                   {"rise_of", &p.clock.rise_of},
                                   {"hold_need", &p.clock.hold_need},
                                   {"hold_of", &p.clock.hold_of},
                                   {"eq_taps", &p.eq_taps}};
  if (d.count(name)) {
    *d[name] = v;
    return true;
  }
  if (i.count(name)) {
    *i[name] = static_cast<int>(v);
    return true;
  }
  return false;
}

struct Result {
  int found = 0, other = 0;
  double carrier_share = 0;
};

Result decode(const std::string& wav, const radio::AfskRxParams& p) {
  Result r;
  int rate = 0;
  const afsk_ref::Audio audio = afsk_ref::read_wav(wav, &rate);
  std::set<std::string> sent, got;
  std::ifstream txt(wav.substr(0, wav.size() - 4) + ".txt");
  for (std::string line; std::getline(txt, line);) sent.insert(line);
  radio::AfskDemod demod(rate, p);
  std::vector<bool> levels;
  std::size_t on = 0;
  const auto flush = [&] {
    const hdlc_ref::Deframed d = hdlc_ref::deframe(afsk_ref::nrzi_decode(levels));
    for (const auto& f : d.good_frames()) {
      ax25_ref::Decoded dec;
      if (ax25_ref::decode(f, dec) && sent.count(ax25_ref::info_text(dec)))
        got.insert(ax25_ref::info_text(dec));
      else
        ++r.other;
    }
    levels.clear();
  };
  for (const float x : audio) {
    demod.push(x);
    if (demod.carrier()) {
      ++on;
      if (demod.clock().bit_middle()) levels.push_back(demod.clock().bit());
    } else if (!levels.empty()) {
      flush();
    }
  }
  flush();
  r.found = static_cast<int>(got.size());
  r.carrier_share = 100.0 * static_cast<double>(on) / static_cast<double>(audio.size());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  radio::AfskRxParams p;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    const char* eq = std::strchr(argv[a], '=');
    if (eq != nullptr) {
      if (!set_param(p, std::string(argv[a], static_cast<std::size_t>(eq - argv[a])), std::atof(eq + 1))) {
        std::fprintf(stderr, "afsk_tune_bench: no parameter %s\n", argv[a]);
        return 2;
      }
    } else {
      files.emplace_back(argv[a]);
    }
  }
  std::vector<Result> results(files.size());
  std::vector<std::thread> threads;
  const unsigned jobs = 4;
  for (unsigned t = 0; t < jobs; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < files.size(); i += jobs) results[i] = decode(files[i], p);
    });
  for (auto& t : threads) t.join();
  int total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::printf("%-40s %4d  other %d  carrier %.1f%%\n", files[i].c_str(), results[i].found, results[i].other,
                results[i].carrier_share);
    total += results[i].found;
  }
  std::printf("total %d\n", total);
  return 0;
}
