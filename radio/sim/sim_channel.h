// The simulated radio channel shared by the stations on one host: a
// shared-memory segment ("/vek-sim-NAME") with one slot per station. Each
// station publishes its transmit-data and PTT changes with their PC moments
// and hears the others' after a fixed delay, so that what one sends is what
// the others receive, bit for bit, however late a sender runs.
//
//   std::string why;
//   auto channel = radio::SimChannel::open("default", &why);
//   if (channel) pc::attach_port_device(channel.get());
//
// Heard: receive data toggles at every transmit-data change of a keyed
// station (two at once give a mix of both); carrier while any other
// station has PTT keyed. A station does not hear itself. The last station
// to leave removes the segment.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/port_device.h"

namespace radio {

// Line changes reach the other stations this long after their moment: 40 ms,
// several times what the kernel keeps a busy process from running on a
// loaded host, and more than the 6 ms between two writes of a burst.
inline constexpr pc::Clocks kSimDelay = 47727;
inline constexpr int kSimSlots = 16;
inline constexpr int kSimNameMax = 32;

struct SimOptions {
  pc::Clocks delay = kSimDelay;  // used by the station that creates the channel
  int stale_ms = 1500;           // a keyed station silent this long is taken as gone
  // Shared on purpose with the users of one group: the segment is made
  // writable by its group, which must be one of ours. Without it a segment
  // that another user owns, or that others may write, is refused.
  bool group = false;
};

class SimChannel final : public pc::LineModem {
 public:
  // 1 to 32 letters, digits, '-', '_' or '.'.
  static bool valid_name(std::string_view name);
  static std::string segment_name(std::string_view name);  // "/vek-sim-NAME"
  // Joins the channel, creating it on first use. nullptr, with the reason
  // in *error, when the name is bad, the segment cannot be opened, is not a
  // channel of this version, or every slot is taken.
  static std::unique_ptr<SimChannel> open(std::string_view name, std::string* error, const SimOptions& options = {});
  ~SimChannel() override;
  SimChannel(const SimChannel&) = delete;
  SimChannel& operator=(const SimChannel&) = delete;

  // Readable when another station's carrier is about to appear.
  int wake_fd() const;
  // That, and a socket readable as soon as another station keys up (its
  // carrier arrives here one delay later: wake_fd() then fires for it).
  void wake_fds(std::vector<int>& fds) const override;
  // Every change is heard one delay after its moment, so the CPU may run
  // half of that ahead of the host with its interrupts off.
  pc::Clocks run_ahead() const override { return delay_ / 2; }

  int slot() const { return slot_; }
  pc::Clocks delay() const { return delay_; }
  // Damaged channel data was seen: the station hears nothing any more and
  // sends nothing. problem() says why; the same text goes to the user as a
  // device message.
  bool detached() const { return detached_; }
  const std::string& problem() const { return problem_; }
  // Changes of other stations that were overwritten before this station read
  // them (it was stopped for seconds).
  std::uint64_t events_lost() const { return lost_; }

 protected:
  void outputs(pc::Clocks t, bool txd, bool ptt) override;
  bool rxd(pc::Clocks t) override;
  bool carrier(pc::Clocks t) override;

 private:
  struct Peer {  // this station's view of another slot
    std::uint32_t generation = 0;
    std::uint64_t cursor = 0;  // next event to apply
    std::uint64_t state = 0;   // last event applied (its lines)
    std::uint64_t stale_horizon = 0;
    bool stale = false;            // keyed but silent for stale_ms
    bool dead = false;             // its owner's lock is gone
    bool gone = false;             // dead, and everything it published heard
    std::uint64_t checked_at = 0;  // PC moment of the last liveness check
  };
  struct Segment;

  SimChannel() = default;
  // The stages of open(): each returns what went wrong, empty when all is well.
  std::string lock_segment(const std::string& seg_name, const std::string& where, bool group);
  std::string check_owner(const std::string& where, bool group) const;
  std::string map_segment(const std::string& where);
  std::string check_header(const std::string& where, const SimOptions& options);
  void claim_slot();
  void open_wakes();
  void publish(pc::Clocks t);
  void update(pc::Clocks t);
  void follow(int i, Peer& peer, pc::Clocks target);
  void wait_for(int i, Peer& peer, pc::Clocks target);
  void check_alive(int i, Peer& peer, pc::Clocks t);
  bool owner_alive(int i) const;
  void remove_if_last();
  void wake_others();
  void damaged(const std::string& what);

  std::string name_;
  int fd_ = -1;
  int timer_fd_ = -1;
  int wake_socket_ = -1;
  bool wake_bound_ = false;
  std::uint32_t generation_ = 0;  // of our slot
  Segment* seg_ = nullptr;
  std::size_t seg_size_ = 0;
  int slot_ = -1;
  pc::Clocks delay_ = kSimDelay;
  std::int64_t stale_ns_ = 0;

  // Own lines as last published.
  bool txd_ = false, ptt_ = false, parity_ = false;
  std::uint64_t last_moment_ = 0;

  std::vector<Peer> peers_;
  pc::Clocks updated_for_ = ~pc::Clocks{0};
  bool rxd_ = false, carrier_ = false;
  std::uint64_t lost_ = 0;
  bool detached_ = false;
  std::string problem_;
  mutable pc::Clocks timer_at_ = 0;
};

}  // namespace radio
