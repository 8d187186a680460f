// What the AFSK modem sends, for Direwolf's atest to decode: the frames the
// program builds with frame_send (a UI beacon, SABM, three I frames of the
// kind //type sends, DISC) go out through the program's own transmitter
// into a WAV file at each rate. Beside each file, the frames as the tests'
// own AX.25 coder builds them from the same fields (hex, one a line, FCS
// left off as atest -h shows them). The tone frequencies (over the middle
// of 6-bit runs of 0xFF bytes) and the largest sample-to-sample step are
// printed here; bench/afsk_transmit.sh runs atest and compares.
//
//   build/afsk_transmit_bench DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ax25/address.h"
#include "ax25/frame.h"
#include "config/settings.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "radio/afsk/afsk_modem.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/program.h"

namespace {

struct Send {
  const char* dest;
  std::uint8_t control;
  int cmdresp;
  std::string info;
};

std::vector<Send> frames() {
  return {
      {"CQ", 0x03, 1, "vek beacon: 73 de N0CALL\r"},
      {"DB0ABC-5", 0x3F, 1, ""},  // SABM, P
      {"DB0ABC-5", 0x00, 1, ">> Here is VEK.HLP\r"},
      {"DB0ABC-5", 0x02, 1, "Line one of the file\rLine two, with bytes \x01\x7f\xe9\r"},
      {"DB0ABC-5", 0x04, 1, std::string(64, '\xff')},  // runs of 6 bits of each tone
      {"DB0ABC-5", 0x53, 1, ""},                       // DISC, P
  };
}

std::string hex(const std::vector<std::uint8_t>& b) {
  std::string s;
  char buf[4];
  for (std::uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02x ", v);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: afsk_transmit_bench DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::printf("%-6s %14s %14s %14s %14s %12s\n", "rate", "mark Hz", "mark worst", "space Hz", "space worst",
              "step/bound");
  for (int rate : {44100, 48000, 22050, 11025}) {
    pc::boot_virtual();
    program::start_modules();
    parse_call("N0CALL", Settings.mycall);
    const std::string wav = dir + "/tx" + std::to_string(rate) + ".wav";
    radio::AfskSettings s;
    s.out = "file:" + wav;
    s.rate = rate;
    s.level = 0.5;
    std::string why;
    auto modem = radio::AfskModem::open(s, &why);
    if (!modem) {
      std::fprintf(stderr, "afsk_transmit_bench: %s\n", why.c_str());
      return 1;
    }
    pc::attach_port_device(modem.get());
    pc::stall(program::at_seconds(0.3));
    std::ofstream expected(dir + "/tx" + std::to_string(rate) + ".expected");
    for (const Send& f : frames()) {
      Frame* frame = frame_alloc(static_cast<int>(f.info.size()));
      frame->source = Settings.mycall;
      parse_path(f.dest, *frame);
      frame->cmdresp = static_cast<std::uint8_t>(f.cmdresp);
      frame->control = f.control;
      frame->pid = 0xF0;
      std::memcpy(frame->info(), f.info.data(), f.info.size());
      frame->info_len = static_cast<std::int16_t>(f.info.size());
      frame_send(frame);
      frame_free(frame);
      ax25_ref::Frame ref = ax25_ref::command("N0CALL", f.dest, f.control, f.info);
      expected << hex(ax25_ref::encode(ref, false)) << "\n";
    }
    tx_flush();
    pc::stall(program::at_seconds(0.3));
    pc::attach_port_device(nullptr);
    modem.reset();

    // Tones and steps, from the file.
    int got_rate = 0;
    const afsk_ref::Audio a = afsk_ref::read_wav(wav, &got_rate);
    // The program's bit is 1988 counter units (994 input clocks), a little
    // shorter than 1/1200 s: the grid follows it.
    const double per_bit = rate * hdlc_ref::kGridBitClocks / pc::kInputClockHz;
    std::vector<double> marks, spaces;
    // Runs: stretches between tone changes, found by the reference
    // demodulator on the grid of the burst's first sample.
    std::size_t first = 0;
    while (first < a.size() && a[first] == 0.0f) ++first;
    std::size_t last = a.size();
    while (last > first && a[last - 1] == 0.0f) --last;
    // Inside the burst (keying itself starts and ends the tone abruptly).
    double step = 0;
    for (std::size_t i = first + 1; i + 1 < last; ++i)
      step = std::max(step, std::fabs(static_cast<double>(a[i]) - a[i - 1]));
    const auto nbits = static_cast<std::size_t>(static_cast<double>(last - first) / per_bit);
    const std::vector<bool> lv = afsk_ref::tone_levels(a, rate, static_cast<double>(first), nbits, per_bit);
    for (std::size_t i = 0; i + 6 <= lv.size();) {
      std::size_t j = i;
      while (j < lv.size() && lv[j] == lv[i]) ++j;
      if (j - i == 6) {  // the middle four bits of a 6-bit run
        const auto from = first + static_cast<std::size_t>(std::lround((static_cast<double>(i) + 1) * per_bit));
        const auto to = first + static_cast<std::size_t>(std::lround((static_cast<double>(j) - 1) * per_bit));
        (lv[i] ? marks : spaces).push_back(afsk_ref::tone_hz(a, rate, from, to));
      }
      i = j;
    }
    const auto report = [](const std::vector<double>& v, double nominal, double* mean) {
      double sum = 0, worst = 0;
      for (double f : v) {
        sum += f;
        worst = std::max(worst, std::fabs(f - nominal) / nominal * 100.0);
      }
      *mean = v.empty() ? 0 : sum / static_cast<double>(v.size());
      return worst;
    };
    double mark_mean = 0, space_mean = 0;
    const double mark_worst = report(marks, 1200.0, &mark_mean);
    const double space_worst = report(spaces, 2200.0, &space_mean);
    const double bound = 0.5 * 2 * M_PI * 2200.0 / rate;
    std::printf("%-6d %14.3f %13.4f%% %14.3f %13.4f%% %12.3f   (%zu / %zu runs)\n", rate, mark_mean, mark_worst,
                space_mean, space_worst, step / bound, marks.size(), spaces.size());
  }
  return 0;
}
