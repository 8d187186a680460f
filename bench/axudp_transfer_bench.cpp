// A file over a lossy AX.25/UDP link between two vek processes: a relay
// on loopback loses a tenth of the datagrams at random and holds back
// another tenth until the next one from the same side has gone by (from a
// fixed seed, so runs differ only by timing). Prints the time from //type
// to the end of the file and the bytes a second; fails when the copy is
// not byte for byte.
//
//   build/axudp_transfer_bench [BYTES] [SEED]     (5120 and 1226 unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/station.h"
#include "tests/support/udp_relay.h"

namespace {

using udp_relay::Bytes;
using udp_relay::Fate;

std::string file_text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "line %03d of the file, sent with //type over a lossy link: %c%c%c\n", i,
                  'A' + i % 26, 'a' + (i * 7) % 26, '0' + i % 10);
    text += line;
  }
  return text;
}

int fail(const char* what, station::Station& a) {
  std::fprintf(stderr, "axudp_transfer_bench: %s\n%s%s", what, a.screen().c_str(), a.err().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5120;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1226;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  udp_relay::Relay relay([&](int, const Bytes&) {
    const double x = u(rng);
    return x < 0.1 ? Fate::lose : x < 0.2 ? Fate::hold : Fate::pass;
  });
  const int a_port = udp_relay::free_port(), b_port = udp_relay::free_port();
  if (!relay.ok() || a_port <= 0 || b_port <= 0) {
    std::fprintf(stderr, "axudp_transfer_bench: no loopback ports\n");
    return 2;
  }
  relay.start(a_port, b_port);
  const std::string text = file_text(bytes);
  station::Channel unused("axudp-bench");
  const std::string common = "txdelay 20\nfrack 1\nretry 20\npaclen 256\nmaxframe 4\n";
  station::Station a(unused, "mycall AAA1\n" + common, {},
                     {"VEK_MODEM=axudp:" + std::to_string(a_port) + ":127.0.0.1:" + std::to_string(relay.port(0))});
  station::Station b(unused, "mycall BBB2\n" + common, {{"file.txt", text}},
                     {"VEK_MODEM=axudp:" + std::to_string(b_port) + ":127.0.0.1:" + std::to_string(relay.port(1))});
  if (a.wait_for_screen("| AAA1", 15) == "" || b.wait_for_screen("| BBB2", 15) == "") return fail("no start", a);
  if (station::capture_and_connect(a, "BBB2") != "") return fail("no prompts", a);
  if (a.wait_for_screen("***** CONNECTED to BBB2", 60) == "") return fail("no connection", a);

  const auto typed = std::chrono::steady_clock::now();
  a.keys("//type file.txt\r");
  if (a.wait_for_screen(">> EOF", 600) == "") return fail("the file did not end", a);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
  a.keys(station::kAltL);  // closes the capture file
  const std::string captured = station::wait_for_capture(a.dir(), ">> EOF", 15);
  if (captured.find(text + "\n>> EOF") == std::string::npos) return fail("the copy differs", a);
  std::printf("axudp lossy transfer: %zu bytes in %.1f s = %.1f bytes/s (seed %u; lost %d, swapped %d of %d)\n",
              text.size(), seconds, static_cast<double>(text.size()) / seconds, seed, relay.lost(0) + relay.lost(1),
              relay.swapped(0) + relay.swapped(1), relay.heard(0) + relay.heard(1));
  return 0;
}
