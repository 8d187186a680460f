// Plays a raw file of 16-bit mono samples to UDP ports on 127.0.0.1, a
// datagram of 10 ms each, at the rate given, round and round: the same
// input for several receivers side by side, as a sound card would give it.
//
//   build/udp_feed_bench RATE FILE SECONDS PORT...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s RATE FILE SECONDS PORT...\n", argv[0]);
    return 2;
  }
  const int rate = std::atoi(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::string audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double seconds = std::atof(argv[3]);
  if (rate < 100 || audio.size() < 2) {
    std::fprintf(stderr, "%s: need a rate and a file of samples\n", argv[0]);
    return 2;
  }
  std::vector<sockaddr_in> to;
  for (int i = 4; i < argc; ++i) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[i])));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.push_back(a);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const std::size_t chunk = 2 * static_cast<std::size_t>(rate / 100);
  const auto start = std::chrono::steady_clock::now();
  std::size_t at = 0;
  for (long n = 0;; ++n) {
    const auto due = start + std::chrono::microseconds(10000 * n);
    if (std::chrono::duration<double>(due - start).count() >= seconds) break;
    std::this_thread::sleep_until(due);
    std::string piece = audio.substr(at, chunk);
    at += piece.size();
    if (piece.size() < chunk) {  // round again from the start
      at = chunk - piece.size();
      piece += audio.substr(0, at);
    }
    for (const sockaddr_in& a : to)
      sendto(fd, piece.data(), piece.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  close(fd);
  return 0;
}
