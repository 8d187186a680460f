// Two veks over UDP audio (afsk in=udp / out=udp) on a noiseless channel:
// a file comes over //type, and every frame each station put on the air
// (decoded from the stream by Direwolf's atest, a third listener) is set
// against what the other station's receiver counted (ALT-S). Prints the
// time, the bytes a second and both counts each way; fails when the copy
// is not byte for byte or a frame went unheard.
//
//   build/audio_link_bench [BYTES] [PACLEN] [MAXFRAME]   (10240, 128, 7)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/afsk_ref.h"
#include "tests/support/direwolf.h"
#include "tests/support/scratch.h"
#include "tests/support/station.h"
#include "tests/support/udp_relay.h"

namespace {

constexpr int kRate = 48000;

std::string file_text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    char line[100];
    std::snprintf(line, sizeof line, "line %03d of the file, sent as a remote command asked over UDP audio: %c%c%c\n",
                  i, 'A' + i % 26, 'a' + (i * 7) % 26, '0' + i % 10);
    text += line;
  }
  text.resize(bytes - 1);
  return text + "\n";
}

// The example configuration with a call of its own and the window asked for.
std::string config(const std::string& call, int paclen, int maxframe) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/VEK.CFG");
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("mycall ", 0) == 0) line = "mycall " + call;
    if (line.rfind("paclen ", 0) == 0) line = "paclen " + std::to_string(paclen);
    if (line.rfind("maxframe ", 0) == 0) line = "maxframe " + std::to_string(maxframe);
    text += line + "\n";
  }
  return text;
}

struct Counts {
  long frames = 0, iframes = 0, distinct = 0, rej = 0, polls = 0;
};

Counts count(const std::vector<direwolf::Decoded>& frames) {
  Counts c;
  std::set<std::string> infos;
  for (const direwolf::Decoded& s : frames) {
    ++c.frames;
    if (s.kind == "I") {
      ++c.iframes;
      infos.insert(std::to_string(s.ns) + s.info);
    }
    if (s.kind == "REJ") ++c.rej;
    if (s.command && s.pf && (s.kind == "RR" || s.kind == "RNR" || s.kind == "REJ")) ++c.polls;
  }
  c.distinct = static_cast<long>(infos.size());
  return c;
}

// A count on the status screen ("   N good frames received").
long status_count(station::Station& s, const std::string& label) {
  s.keys(
      "\x1b"
      "s");
  const std::string screen = s.wait_for_screen(label, 10);
  s.keys(" ");
  if (std::getenv("VEK_BENCH_TRACE") != nullptr && label == "frames transmitted") std::printf("%s", screen.c_str());
  const std::size_t at = screen.find(label);
  if (at == std::string::npos) return -1;
  std::size_t from = screen.rfind('|', at);
  long n = -1;
  if (from != std::string::npos) std::sscanf(screen.c_str() + from + 1, "%ld", &n);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10240;
  const int paclen = argc > 2 ? std::atoi(argv[2]) : 128;
  const int maxframe = argc > 3 ? std::atoi(argv[3]) : 7;
  std::mutex lock;
  std::vector<std::uint8_t> air[2];  // what each station put on its stream
  udp_relay::Relay relay([&](int from, const udp_relay::Bytes& d) {
    std::lock_guard<std::mutex> hold(lock);
    air[from].insert(air[from].end(), d.begin(), d.end());
    return udp_relay::Fate::pass;
  });
  const int a_in = udp_relay::free_port(), b_in = udp_relay::free_port();
  if (!relay.ok() || a_in <= 0 || b_in <= 0 || a_in == b_in) {
    std::fprintf(stderr, "audio_link_bench: no loopback ports\n");
    return 2;
  }
  relay.start(a_in, b_in);
  auto modem = [&](int in, int to) {
    return "VEK_MODEM=afsk:in=udp:" + std::to_string(in) + ";out=udp:127.0.0.1:" + std::to_string(to) +
           ";rate=" + std::to_string(kRate);
  };
  const std::string text = file_text(bytes);
  station::Channel unused("audio-bench");
  station::Station a(unused, config("AAA1", paclen, maxframe), {}, {modem(a_in, relay.port(0))});
  station::Station b(unused, config("BBB2", paclen, maxframe), {{"file.txt", text}}, {modem(b_in, relay.port(1))});
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "audio_link_bench: %s\nA:\n%s%s\nB:\n%s%s", what, a.screen().c_str(), a.err().c_str(),
                 b.screen().c_str(), b.err().c_str());
    return 1;
  };
  if (a.wait_for_screen("| AAA1", 15) == "" || b.wait_for_screen("| BBB2", 15) == "") return fail("no start");
  if (station::capture_and_connect(a, "BBB2") != "") return fail("no prompts");
  if (a.wait_for_screen("***** CONNECTED to BBB2", 60) == "") return fail("no connection");
  if (a.wait_for_screen("//help", 60) == "") return fail("no connect text");

  const auto typed = std::chrono::steady_clock::now();
  a.keys("//type file.txt\r");
  if (a.wait_for_screen(">> EOF", 900) == "") return fail("the file did not end");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
  // The last acknowledgements, then the counts.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  a.keys(station::kAltL);
  const std::string captured = station::wait_for_capture(a.dir(), ">> EOF", 15);
  const long a_sent = status_count(a, "frames transmitted"), a_heard = status_count(a, "good frames received");
  const long b_sent = status_count(b, "frames transmitted"), b_heard = status_count(b, "good frames received");
  std::vector<std::uint8_t> rec[2];
  {
    std::lock_guard<std::mutex> hold(lock);
    rec[0] = air[0];
    rec[1] = air[1];
  }
  scratch::Dir dir("audio-bench");
  // VEK_BENCH_KEEP=DIR keeps the recordings (a.wav, b.wav) there.
  const char* keep = std::getenv("VEK_BENCH_KEEP");
  if (keep != nullptr && *keep == '\0') keep = nullptr;
  Counts on_air[2];
  std::vector<direwolf::Decoded> frames[2];
  for (int side = 0; side < 2; ++side) {
    afsk_ref::Audio audio(rec[side].size() / 2);
    for (std::size_t i = 0; i < audio.size(); ++i)
      audio[i] = static_cast<float>(static_cast<std::int16_t>(rec[side][2 * i] | rec[side][2 * i + 1] << 8)) / 32768.0f;
    const std::string wav = (keep != nullptr ? std::string(keep) : dir.path()) + (side == 0 ? "/a.wav" : "/b.wav");
    afsk_ref::write_wav(wav, audio, kRate);
    frames[side] = direwolf::atest(wav);
    on_air[side] = count(frames[side]);
  }
  // Seconds from the end of the first I frame of the file to the end of its
  // last one: the transfer as the air has it.
  double first = -1, last = -1;
  for (const direwolf::Decoded& d : frames[1]) {
    if (d.kind != "I" || d.info.size() < 100) continue;
    if (first < 0) first = d.at;
    last = d.at;
  }
  const bool whole = captured.find(text + "\n>> EOF") != std::string::npos;
  std::printf(
      "two veks over UDP audio: %zu bytes, paclen %d, maxframe %d: %.1f s = %.1f bytes/s; first to last I frame on the "
      "air %.1f s%s\n",
      text.size(), paclen, maxframe, seconds, static_cast<double>(text.size()) / seconds, last - first,
      whole ? "" : " (COPY DIFFERS)");
  for (int side = 0; side < 2; ++side) {
    const Counts& c = on_air[side];
    std::printf("  %s sent %ld frames (atest: %ld, %ld I frames for %ld, %ld REJ, %ld polls); %s heard %ld\n",
                side == 0 ? "AAA1" : "BBB2", side == 0 ? a_sent : b_sent, c.frames, c.iframes, c.distinct, c.rej,
                c.polls, side == 0 ? "BBB2" : "AAA1", side == 0 ? b_heard : a_heard);
  }
  if (std::getenv("VEK_BENCH_TRACE") != nullptr) {
    // Both sides in the order of the air (the recordings start together).
    std::vector<std::pair<double, std::string>> all;
    for (int side = 0; side < 2; ++side)
      for (const direwolf::Decoded& d : frames[side]) {
        char row[160];
        std::snprintf(row, sizeof row, "%s %s%s ns=%d nr=%d%s len~%zu", side == 0 ? "AAA1" : "BBB2", d.kind.c_str(),
                      d.command ? " cmd" : " res", d.ns, d.nr, d.pf ? " P/F" : "", d.info.size());
        all.emplace_back(d.at, row);
      }
    std::sort(all.begin(), all.end());
    for (const auto& [at, row] : all) std::printf("%9.3f %s\n", at, row.c_str());
  }
  if (!whole) return fail("the copy differs");
  return a_sent == b_heard && b_sent == a_heard && a_sent == on_air[0].frames && b_sent == on_air[1].frames ? 0 : 3;
}
