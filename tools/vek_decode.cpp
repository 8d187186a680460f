// vek-decode: plays recordings (or a live input) through the AFSK modem
// into the program's own receiver and shows every frame as the monitor
// does, with the audio level it came in at, so that a recording can be
// checked and a sound card's gain set.
//
//   vek-decode [SETTINGS] SOURCE...
//     SETTINGS  as after "afsk:" (rate=N for raw files, retime=on|off)
//     SOURCE    a file (WAV, else raw s16le mono at rate), or an in=
//               endpoint: file:PATH, udp:PORT, alsa:PCM (these run live)
//
// The monitor's text reaches us through the capture file, as everything the
// terminal window shows does; each byte that is not printable is shown as
// its code page 437 glyph, so nothing from the air reaches the terminal as
// a control sequence.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ax25/frame.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/program_hooks.h"
#include "modem/modem_lines.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "radio/afsk/afsk_modem.h"
#include "radio/afsk/afsk_settings.h"
#include "radio/audio/audio_endpoint.h"
#include "ui/capture.h"
#include "ui/video.h"

namespace {

std::atomic<bool> stop_requested{false};

void on_signal(int) { stop_requested = true; }

void usage() {
  std::fputs(
      "Usage: vek-decode [SETTINGS] SOURCE...\n"
      "  SETTINGS  as after afsk: in VEK_MODEM, e.g. \"rate=22050;retime=off\"\n"
      "  SOURCE    a WAV file (or raw 16-bit signed little-endian mono at rate),\n"
      "            or file:PATH, udp:PORT, alsa:PCM (live: until CTRL-C)\n",
      stderr);
}

bool is_endpoint(std::string_view s) {
  return s.substr(0, 5) == "file:" || s.substr(0, 4) == "udp:" || s.substr(0, 5) == "alsa:";
}

// What the monitor wrote, as UTF-8 with every byte but the line end a glyph.
void show(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == '\n')
      out += '\n';
    else if (b >= 0x20 && b < 0x7F)
      out += c;
    else
      out += pc::cp437_utf8(b);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

double dbfs(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -120.0; }

class Capture {
 public:
  Capture() {
    char name[] = "/tmp/vek-decode-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
      close(fd);
      path_ = name;
      capture_open(path_.c_str());
      reader_ = std::fopen(path_.c_str(), "rb");
    }
  }
  ~Capture() {
    capture_close();
    if (reader_) std::fclose(reader_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  bool ok() const { return reader_ != nullptr && capture_active() != 0; }
  std::string take() {
    capture_flush();
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, reader_)) > 0) text.append(buf, n);
    std::clearerr(reader_);
    return text;
  }

 private:
  std::string path_;
  std::FILE* reader_ = nullptr;
};

// Where each good frame is shown as it is handed over.
struct Shown {
  Capture* capture = nullptr;
  const radio::AfskModem* modem = nullptr;
};
Shown shown;

// Each frame's text ends a line of its own, however the window wrapped it
// (an info field of a whole number of window lines has no line end of its
// own), so that the output splits into frames.
void show_frame(const RawFrame* frame, int good) {
  if (good == 0) return;
  frame_received(frame);
  std::string text = shown.capture->take();
  if (!text.empty() && text.back() != '\n') text += '\n';
  show(text);
  std::printf("  audio level %.1f dBFS rms, %.1f dBFS peak\n", dbfs(shown.modem->level_rms()),
              dbfs(shown.modem->level_peak()));
  std::fflush(stdout);
}

// Plays one source; returns the number of good frames, -1 if it could not
// be opened.
long decode_one(const std::string& source, const radio::AfskSettings& base) {
  radio::AfskSettings settings = base;
  const std::string spec = is_endpoint(source) ? source : "file:" + source;
  std::string why;
  std::unique_ptr<radio::AudioSource> in = radio::open_audio_source(spec, settings.rate, &why);
  if (!in) {
    std::fprintf(stderr, "vek-decode: %s\n", why.c_str());
    return -1;
  }
  const bool live = in->live();
  if (live)
    pc::boot_host();
  else
    pc::boot_virtual();
  program_hooks();  // the receiver, the link and the monitor wired as in the program
  settings_defaults();
  video_init();
  rx_buffers_init();
  tx_queue_reset();
  window_clear();
  heard_init();
  capture_init();
  Capture capture;
  if (!capture.ok()) {
    std::fputs("vek-decode: cannot make a temporary file for the monitor's text\n", stderr);
    return -1;
  }
  radio::AfskModem modem(std::move(in), nullptr, nullptr, settings);
  pc::attach_port_device(&modem);
  shown = {&capture, &modem};
  rx_hand_over_use(show_frame);

  const std::uint32_t good_before = rx_good;
  const pc::Clocks tail = static_cast<pc::Clocks>(pc::kInputClockHz);  // 1 s to let carrier fall
  pc::Clocks done_at = 0;
  std::vector<int> fds;
  modem.wake_fds(fds);
  while (!stop_requested) {
    if (carrier_detect() != 0) {
      while (carrier_detect() != 0 && !stop_requested) {
        if (rx_collect() != 0) rx_process();
        if (rx_cut_off) break;
      }
      continue;
    }
    const pc::Clocks now = pc::now();
    if (!live && modem.input_done(now)) {
      if (done_at == 0) done_at = now;
      if (now - done_at > tail) break;
    }
    if (live) {
      pollfd p{fds.empty() ? -1 : fds.front(), POLLIN, 0};
      (void)poll(&p, fds.empty() ? 0 : 1, 5);
      pc::stall(1);
    } else {
      pc::stall(pc::kIdleStep);
    }
  }
  show(capture.take());
  rx_hand_over_use(nullptr);
  shown = {};
  pc::attach_port_device(nullptr);
  return static_cast<long>(rx_good - good_before);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  radio::AfskSettings settings;
  std::size_t first = 0;
  if (!args.empty() && args[0].find('=') != std::string::npos && !is_endpoint(args[0])) {
    // Settings need no audio here: the sources are the input.
    std::string why;
    if (!radio::afsk_parse_settings(args[0] + ";out=file:/dev/null", &settings, &why)) {
      std::fprintf(stderr, "vek-decode: %s\n", why.c_str());
      return 2;
    }
    settings.out.clear();
    if (!settings.in.empty()) args.push_back(settings.in);
    first = 1;
  }
  if (first >= args.size()) {
    usage();
    return 2;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  int status = 0;
  for (std::size_t i = first; i < args.size() && !stop_requested; ++i) {
    const long n = decode_one(args[i], settings);
    if (n < 0) {
      status = 1;
      continue;
    }
    std::printf("%ld frames decoded from %s\n", n, args[i].c_str());
    std::fflush(stdout);
  }
  return status;
}
