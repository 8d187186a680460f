// A small client of the AGW packet engine's TCP interface (as Direwolf
// offers it), written from the AGWPE TCP/IP API description: every frame
// is a 36-byte header (port, data kind, PID, the two calls, the length of
// the data) followed by the data.
//
//   agw::Client c;
//   c.open(port);
//   c.send({'X', "DWC1"});                        // register a call
//   c.send({'C', "DWC1", "VEK1"});                // connect to VEK1
//   agw::Frame f;
//   c.wait_for([](const agw::Frame& f) { return f.kind == 'C'; }, 30, &f);
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace agw {

inline constexpr std::size_t kHeaderSize = 36;

struct Frame {
  char kind = 0;
  std::string from, to;  // at most 9 characters each
  std::string data;
  std::uint8_t pid = 0xF0;
  std::uint8_t port = 0;
};

// The bytes of a frame as they go over TCP.
std::vector<std::uint8_t> encode(const Frame& f);
// Takes one frame from the front of `bytes` when a whole one is there.
bool decode(std::vector<std::uint8_t>& bytes, Frame* f);

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool open(int port);  // 127.0.0.1
  bool send(const Frame& f);
  // Waits up to `seconds` for a frame satisfying `test`; every frame that
  // came meanwhile is kept in received().
  bool wait_for(const std::function<bool(const Frame&)>& test, double seconds, Frame* found = nullptr);
  const std::vector<Frame>& received() const { return received_; }

 private:
  int fd_ = -1;
  std::vector<std::uint8_t> pending_;
  std::vector<Frame> received_;
  std::size_t seen_ = 0;  // received_ up to here already offered to a test
};

}  // namespace agw
