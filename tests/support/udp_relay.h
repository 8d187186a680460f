// A UDP relay on loopback between two stations that each know it as their
// one peer: station 0 sends to port(0), station 1 to port(1), and each
// hears the relay from the port it sends to. A rule of the caller's sees
// every datagram first and says what becomes of it: passed on, lost, or
// held back until the next datagram from the same side has gone by (or
// ten seconds have passed without one).
//
//   udp_relay::Relay relay([](int from, const Bytes& d) { return Fate::pass; });
//   relay.start(a_listens, b_listens);
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace udp_relay {

using Bytes = std::vector<std::uint8_t>;
enum class Fate { pass, lose, hold };
// Runs on the relay's thread; `from` is 0 or 1.
using Rule = std::function<Fate(int from, const Bytes& datagram)>;

class Relay {
 public:
  explicit Relay(Rule rule);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  bool ok() const { return side_[0] >= 0 && side_[1] >= 0 && stop_ >= 0; }
  int port(int side) const { return port_[side]; }
  // The ports the stations listen on; the relay runs from here on.
  void start(int station0_listens, int station1_listens);

  // Per side the datagram came from.
  int heard(int from) const { return heard_[from].load(); }
  int passed(int from) const { return passed_[from].load(); }
  int lost(int from) const { return lost_[from].load(); }
  // Held ones that another overtook.
  int swapped(int from) const { return swapped_[from].load(); }

 private:
  void forward(int from, const Bytes& datagram);
  void run();
  Rule rule_;
  int side_[2] = {-1, -1}, port_[2] = {0, 0}, to_[2] = {0, 0};
  int stop_ = -1;
  std::atomic<int> heard_[2] = {0, 0}, passed_[2] = {0, 0}, lost_[2] = {0, 0}, swapped_[2] = {0, 0};
  std::thread thread_;
};

// A loopback UDP port that was free a moment ago.
int free_port();

}  // namespace udp_relay
