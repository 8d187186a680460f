// vek's link against Direwolf 1.6 over UDP audio at 48000 Hz, counted from
// Direwolf's own decoding of the channel (every frame it hears and every
// frame it sends is a line of its log), all stations on the example
// configuration (VEK.CFG) unless said:
//
//   kiss   a 30-line upload (ALT-U, about 2490 bytes) from a vek on
//          Direwolf's KISS port to a vek on the sound-card modem at the
//          other end of Direwolf's audio: I frames, REJs and polls, and
//          the bytes a second until the last byte is in the receiver's
//          capture file
//   agw    a //help reply to a client of Direwolf's AGW port, from a vek on
//          the sound-card modem, with clockskew 0 and with 1: polls
//   dw     the same upload between two Direwolfs in connected mode (AGW
//          clients, AX.25 v2.0, the same paclen and maxframe) over the same
//          kind of UDP audio: bytes a second
//
//   build/direwolf_link_bench kiss|agw|dw [BYTES]    (dw: the upload unless BYTES)
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/afsk_ref.h"
#include "tests/support/agw_client.h"
#include "tests/support/direwolf.h"
#include "tests/support/scratch.h"
#include "tests/support/station.h"

namespace {

constexpr int kRate = 48000;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The example configuration with a call of its own and what is asked.
std::string config(const std::string& call, const std::string& extra = "") {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/VEK.CFG");
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("mycall ", 0) == 0) line = "mycall " + call;
    text += line + "\n";
  }
  return text + extra;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 30 lines, 2482 bytes, as an operator's text file.
std::string upload_text() {
  std::string text;
  for (int i = 0; i < 29; ++i) {
    char line[100];
    std::snprintf(line, sizeof line,
                  "%02d the quick brown fox jumps over the lazy dog, one line of an upload, 30 lines %c%c\n", i + 1,
                  'A' + i % 26, 'a' + (i * 7) % 26);
    text += line;
  }
  // The last one fits a row of the window, where its arrival is seen.
  text += "30 and the last line of the upload, the thirtieth, shorter than the others\n";
  return text;
}

struct Counts {
  int iframes = 0, distinct = 0, rej = 0, polls = 0;
};

// What `sender` put on the channel for `receiver`, and the REJs of both.
Counts count(const std::vector<direwolf::Seen>& frames, const std::string& sender, const std::string& receiver) {
  Counts c;
  std::set<std::string> infos;
  for (const direwolf::Seen& s : frames) {
    const bool ours = s.from == sender && s.to == receiver;
    if (ours && s.kind == "I") {
      ++c.iframes;
      infos.insert(std::to_string(s.ns) + s.info);
    }
    if (s.kind == "REJ" && ((s.from == sender && s.to == receiver) || (s.from == receiver && s.to == sender))) ++c.rej;
    if (ours && s.command && s.pf && (s.kind == "RR" || s.kind == "RNR" || s.kind == "REJ")) ++c.polls;
  }
  c.distinct = static_cast<int>(infos.size());
  return c;
}

// Seconds from the end of the first I frame to the end of the last one on
// a channel: the transfer as the air has it, whatever the programs'
// interfaces add at either end.
double iframe_span(const std::vector<direwolf::Decoded>& frames) {
  double first = -1, last = -1;
  for (const direwolf::Decoded& d : frames) {
    if (d.kind != "I" || d.info.size() < 100) continue;
    if (first < 0) first = d.at;
    last = d.at;
  }
  return first < 0 ? -1 : last - first;
}

int fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "direwolf_link_bench: %s\n%s\n", what.c_str(), detail.c_str());
  return 1;
}

// Opens capture (cap.txt) on a station.
bool capture_on(station::Station& s) {
  s.keys(station::kAltL);
  if (s.wait_for_screen("Capture file? -->", 10) == "") return false;
  s.keys("cap.txt\r");
  return true;
}

int kiss_upload() {
  direwolf::Daemon dw(kRate, "DWC1");
  if (!dw.started()) return fail("Direwolf did not start", dw.log());
  const std::string text = upload_text();
  station::Channel unused("dw-bench");
  station::Station a(unused, config("AAA1"), {{"up.txt", text}},
                     {"VEK_MODEM=kiss:tcp:127.0.0.1:" + std::to_string(dw.kiss_port())});
  station::Station b(unused, config("BBB2"), {}, {"VEK_MODEM=" + dw.vek_modem()});
  if (a.wait_for_screen("| AAA1", 15) == "" || b.wait_for_screen("| BBB2", 15) == "") return fail("no start", a.err());
  if (!capture_on(b)) return fail("no capture prompt", b.screen());
  a.keys(station::kAltC);
  if (a.wait_for_screen("Connect to -->", 10) == "") return fail("no connect prompt", a.screen());
  a.keys("BBB2\r");
  if (a.wait_for_screen("***** CONNECTED to BBB2", 90) == "") return fail("no connection", a.screen() + dw.log());
  if (a.wait_for_screen("//help", 60) == "") return fail("no connect text", a.screen());
  std::this_thread::sleep_for(std::chrono::seconds(5));  // the connect text acknowledged
  const std::size_t mark = dw.log().size();
  a.keys("\x1bu");
  if (a.wait_for_screen("Upload what file? -->", 10) == "") return fail("no upload prompt", a.screen());
  const auto start = Clock::now();
  a.keys("up.txt\r");
  std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  last.pop_back();

  // The receiver's window shows the last line as it arrives (the capture
  // file is written only when its buffer fills).
  double seconds = -1;
  if (b.wait_for_screen(last, 300) != "") seconds = since(start);
  if (seconds < 0) return fail("the upload did not arrive", b.screen() + dw.log());
  // Everything acknowledged, or the sender's poll for it, before counting.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  b.keys(station::kAltL);
  const std::string got = station::wait_for_capture(b.dir(), last, 10);
  const bool whole = got.find(text) != std::string::npos;
  const Counts c = count(direwolf::channel(dw.log().substr(mark)), "AAA1", "BBB2");
  std::printf(
      "KISS upload: %zu bytes, %d lines, paclen 128, maxframe 7, frack 3: %d I frames for %d, %d REJ, %d polls; "
      "%.1f s = %.1f bytes/s%s\n",
      text.size(), 30, c.iframes, c.distinct, c.rej, c.polls, seconds, static_cast<double>(text.size()) / seconds,
      whole ? "" : " (COPY DIFFERS)");
  if (std::getenv("VEK_BENCH_LOG") != nullptr) std::fputs(dw.log().substr(mark).c_str(), stderr);
  return whole && c.iframes <= 22 && c.rej == 0 ? 0 : 3;
}

int agw_help(int clockskew) {
  direwolf::Daemon dw(kRate, "DWC1");
  if (!dw.started()) return fail("Direwolf did not start", dw.log());
  station::Channel unused("dw-bench");
  station::Station v(unused, config("VEK1", "clockskew " + std::to_string(clockskew) + "\n"),
                     {{"vek.hlp", slurp(std::string(VEK_SOURCE_DIR) + "/VEK.HLP")}}, {"VEK_MODEM=" + dw.vek_modem()});
  if (v.wait_for_screen("| VEK1", 15) == "") return fail("no start", v.err());
  agw::Client client;
  if (!client.open(dw.agw_port()) || !client.send({'X', "DWA1", "", ""})) return fail("no AGW client", dw.log());
  auto from_vek = [](const std::string& text) {
    return [text](const agw::Frame& r) {
      return r.kind == 'D' && r.from == "VEK1" && r.data.find(text) != std::string::npos;
    };
  };
  client.send({'C', "DWA1", "VEK1", ""});
  if (!client.wait_for([](const agw::Frame& r) { return r.kind == 'C'; }, 60)) return fail("no connection", dw.log());
  if (!client.wait_for(from_vek("//help"), 30)) return fail("no connect text", dw.log());
  std::this_thread::sleep_for(std::chrono::seconds(6));
  const std::size_t mark = dw.log().size();
  client.send({'D', "DWA1", "VEK1", "//help\r"});
  if (!client.wait_for(from_vek("shown to the operator"), 60)) return fail("no help", dw.log());
  // T1 at frack 3 has run out twice over by now, had it been going to.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const std::vector<direwolf::Seen> frames = direwolf::channel(dw.log().substr(mark));
  const Counts c = count(frames, "VEK1", "DWA1");
  std::printf("//help to an AGW client, clockskew %d: %d I frames for %d, %d REJ, %d polls\n", clockskew, c.iframes,
              c.distinct, c.rej, c.polls);
  if (std::getenv("VEK_BENCH_LOG") != nullptr) std::fputs(dw.log().substr(mark).c_str(), stderr);
  client.send({'d', "DWA1", "VEK1", ""});
  client.wait_for([](const agw::Frame& r) { return r.kind == 'd'; }, 20);
  return c.polls == 0 ? 0 : 3;
}

// A Direwolf's transmissions, from its FIFO (written faster than real
// time) to the other's UDP input in real time, 10 ms a datagram, silence
// between: a sound card's input never stops.
class Pump {
 public:
  Pump(const std::string& fifo, int to_port) : to_port_(to_port) {
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    thread_ = std::thread([this] { run(); });
  }
  ~Pump() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
    if (sock_ >= 0) close(sock_);
  }

  // What the other Direwolf heard so far, as frames (atest).
  std::vector<direwolf::Decoded> heard(const std::string& wav) {
    std::vector<std::uint8_t> bytes;
    {
      std::lock_guard<std::mutex> hold(lock_);
      bytes = sent_;
    }
    afsk_ref::Audio audio(bytes.size() / 2);
    for (std::size_t i = 0; i < audio.size(); ++i)
      audio[i] = static_cast<float>(static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)) / 32768.0f;
    afsk_ref::write_wav(wav, audio, kRate);
    return direwolf::atest(wav);
  }

 private:
  void run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(to_port_));
    constexpr std::size_t kChunk = kRate / 100 * 2;
    std::deque<std::uint8_t> pending;
    std::vector<std::uint8_t> buf(65536), out(kChunk);
    auto next = Clock::now();
    while (!stop_) {
      for (;;) {
        const ssize_t n = read(fd_, buf.data(), buf.size());
        if (n <= 0) break;
        pending.insert(pending.end(), buf.begin(), buf.begin() + n);
      }
      for (std::size_t i = 0; i < kChunk; ++i) {
        out[i] = pending.empty() ? 0 : pending.front();
        if (!pending.empty()) pending.pop_front();
      }
      (void)sendto(sock_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      {
        std::lock_guard<std::mutex> hold(lock_);
        sent_.insert(sent_.end(), out.begin(), out.end());
      }
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }
  std::mutex lock_;
  std::vector<std::uint8_t> sent_;  // the stream as it went out
  int to_port_, fd_ = -1, sock_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int direwolf_pair(std::size_t bytes) {
  const std::string settings = "PACLEN 128\nMAXFRAME 7\nV20 DWB2 DWA1\n";
  direwolf::Daemon d1(kRate, "DWC1", settings), d2(kRate, "DWC2", settings);
  if (!d1.started() || !d2.started()) return fail("Direwolf did not start", d1.log() + d2.log());
  Pump one_to_two(d1.fifo(), d2.audio_port()), two_to_one(d2.fifo(), d1.audio_port());
  agw::Client c1, c2;
  if (!c1.open(d1.agw_port()) || !c2.open(d2.agw_port())) return fail("no AGW clients", "");
  c1.send({'X', "DWA1", "", ""});
  c2.send({'X', "DWB2", "", ""});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  c1.send({'C', "DWA1", "DWB2", ""});
  if (!c1.wait_for([](const agw::Frame& r) { return r.kind == 'C'; }, 60)) return fail("no connection", d1.log());
  // 0: the upload's own text.
  std::string text = bytes == 0 ? upload_text() : std::string();
  while (text.size() < bytes) {
    char line[100];
    std::snprintf(line, sizeof line, "line %04zu of the file between two Direwolfs over UDP audio: %c%c\r",
                  text.size() / 64, 'A' + static_cast<int>(text.size() % 26), 'a' + static_cast<int>(text.size() % 17));
    text += line;
  }
  if (bytes > 0) text.resize(bytes);
  const std::size_t mark = d1.log().size();
  const auto start = Clock::now();
  for (std::size_t at = 0; at < text.size(); at += 128) c1.send({'D', "DWA1", "DWB2", text.substr(at, 128)});
  std::string got;
  double seconds = -1;
  while (since(start) < 600) {
    agw::Frame f;
    if (c2.wait_for([](const agw::Frame& r) { return r.kind == 'D'; }, 1, &f)) got += f.data;
    if (got.size() >= text.size()) {
      seconds = since(start);
      break;
    }
  }
  if (seconds < 0) return fail("the data did not arrive (" + std::to_string(got.size()) + " bytes)", d1.log());
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const Counts c = count(direwolf::channel(d1.log().substr(mark)), "DWA1", "DWB2");
  scratch::Dir dir("dw-bench");
  const double on_air = iframe_span(one_to_two.heard(dir.file("one.wav")));
  std::printf(
      "Direwolf to Direwolf, AX.25 v2.0: %zu bytes, paclen 128, maxframe 7: %d I frames for %d, %d REJ, %d polls; "
      "%.1f s = %.1f bytes/s; first to last I frame on the air %.1f s%s\n",
      text.size(), c.iframes, c.distinct, c.rej, c.polls, seconds, static_cast<double>(text.size()) / seconds, on_air,
      got == text ? "" : " (COPY DIFFERS)");
  if (std::getenv("VEK_BENCH_LOG") != nullptr) std::fputs(d1.log().substr(mark).c_str(), stderr);
  c1.send({'d', "DWA1", "DWB2", ""});
  c1.wait_for([](const agw::Frame& r) { return r.kind == 'd'; }, 20);
  return got == text ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (!direwolf::installed()) return fail("Direwolf is not installed", direwolf::kBinary);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "kiss") return kiss_upload();
  if (mode == "agw") {
    const int zero = agw_help(0), one = agw_help(1);
    return zero != 0 ? zero : one;
  }
  if (mode == "dw") return direwolf_pair(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0);
  std::fprintf(stderr, "usage: direwolf_link_bench kiss|agw|dw [BYTES]\n");
  return 2;
}
