// The emulated modem behind the lines for modems that carry whole frames
// (a KISS TNC, AX.25 over UDP): it deframes what the program transmits and
// hands the good frames on when PTT drops, and plays the frames it is
// given onto the receive line as bursts of its own making, with carrier.
//
// A frame offered while the program transmits, or while a burst plays,
// waits in a queue of kFrameQueue frames; nothing is played while PTT is
// keyed. A burst starts when the program next looks at the status lines
// and begins its bits once the program listens with interrupts off (or
// kAnchorLate after carrier rose), so a receiver that ran late misses
// nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pc/port_device.h"
#include "radio/frames/hdlc_line.h"

namespace radio {

inline constexpr std::size_t kFrameQueue = 64;
inline constexpr std::size_t kFramesPerBurst = 8;
// Carrier stays down this long between two bursts: longer than the
// program's receive time-out, so each burst is a reception of its own.
inline constexpr pc::Clocks kBurstGap = 29830;    // 25 ms
inline constexpr pc::Clocks kAnchorLate = 11932;  // 10 ms
// The modem computes its receive lines ahead: PC time may run this far
// ahead of the host.
inline constexpr pc::Clocks kFrameRunAhead = 59659;  // 50 ms

struct FrameCounts {
  std::atomic<std::uint64_t> sent{0};       // frames handed to the far side
  std::atomic<std::uint64_t> received{0};   // frames played onto the receive line
  std::atomic<std::uint64_t> dropped{0};    // frames lost on the way, each way
  std::atomic<std::uint64_t> overflows{0};  // times the receive queue was full
};

class FrameModem : public pc::LineModem {
 public:
  FrameModem();
  ~FrameModem() override;
  FrameModem(const FrameModem&) = delete;
  FrameModem& operator=(const FrameModem&) = delete;

  // Any thread: a frame for the program (no FCS). False when the queue is
  // full; the first refusal of a run counts one overflow and tells the user.
  bool offer(Frame frame);
  std::size_t queued() const;

  void wake_fds(std::vector<int>& fds) const override;
  pc::Clocks run_ahead() const override { return kFrameRunAhead; }

  const FrameCounts& counts() const { return counts_; }
  // The counts, one line. Each modem leaves it as its last device message
  // when it goes, so that it is on standard error at exit.
  virtual std::string counts_line() const = 0;
  // The time the far side needs to put the last burst on its own air, in
  // ms: its TXDELAY and the bytes handed on at 1200 bit/s (0 when nothing
  // was handed on). The program's burst only brought the frames here.
  std::uint32_t air_after_burst_ms() const { return air_after_ms_.load(); }
  // The name the user gave ("kiss:tcp:..."), for messages.
  const std::string& label() const { return label_; }

 protected:
  // PTT dropped: the good frames of the burst (FCS included) and the flags
  // that led it (-1: no frame began). Returns the bytes handed on, FCS
  // included.
  virtual std::size_t burst_sent(std::vector<Frame>& frames, int lead_flags) = 0;
  // The far side's TXDELAY for a burst led by these flags, in ms.
  virtual std::uint32_t txdelay_ms(int lead_flags) const;
  // Now and then, with interrupts on: bring in what has arrived.
  virtual void poll(pc::Clocks /*t*/) {}

  void outputs(pc::Clocks t, bool txd, bool ptt) override;
  bool rxd(pc::Clocks t) override;
  bool carrier(pc::Clocks t) override;

  std::string label_;
  FrameCounts counts_;

 private:
  void update(pc::Clocks t);
  void drain_wake();

  HdlcDeframer ear_;
  bool ptt_ = false;
  std::atomic<std::uint32_t> air_after_ms_{0};

  mutable std::mutex lock_;
  std::deque<Frame> inbox_;
  bool full_ = false;
  bool signalled_ = false;
  int wake_fd_ = -1;

  // The burst now playing.
  HdlcBurst burst_;
  std::size_t burst_frames_ = 0;
  bool playing_ = false;
  bool anchored_ = false;
  pc::Clocks raised_ = 0, anchor_ = 0;
  std::size_t cursor_ = 0;
  bool base_level_ = false;
  bool level_ = false;
  pc::Clocks next_start_ = 0;
  pc::Clocks last_t_ = 0;
  pc::Clocks polled_at_ = 0;
  bool polled_ = false;
};

}  // namespace radio
