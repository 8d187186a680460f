// The frame modems' side of the lines: deframing the program's bursts and
// playing bursts of frames back to it.
#include "radio/frames/frame_modem.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "pc/pc.h"

namespace radio {
namespace {

// How often, in PC time, the far side is looked at with interrupts on.
constexpr pc::Clocks kPollEvery = 1193;  // 1 ms
// The bits begin this long after the program starts listening.
constexpr pc::Clocks kAnchorLead = 1989;  // 2 bits

}  // namespace

// If eventfd fails, wake_fd_ stays below 0 and only the early waking is lost: offered frames still
// wait in inbox_, and update takes them when the lines are next looked at.
FrameModem::FrameModem() { wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

FrameModem::~FrameModem() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool FrameModem::offer(Frame frame) {
  std::lock_guard<std::mutex> hold(lock_);
  if (inbox_.size() >= kFrameQueue) {
    if (!full_) {
      full_ = true;
      counts_.overflows.fetch_add(1);
      pc::device_message(label_ + ": receive queue full (" + std::to_string(kFrameQueue) + " frames)");
    }
    return false;
  }
  inbox_.push_back(std::move(frame));
  if (!signalled_ && wake_fd_ >= 0) {
    signalled_ = true;
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }
  return true;
}

std::size_t FrameModem::queued() const {
  std::lock_guard<std::mutex> hold(lock_);
  return inbox_.size();
}

void FrameModem::wake_fds(std::vector<int>& fds) const {
  if (wake_fd_ >= 0) fds.push_back(wake_fd_);
}

// The flag and the eventfd change together under lock_. If an offer could slip in between clearing
// signalled_ and the read, its wake would be read away while signalled_ stayed true, and later
// offers would write none.
void FrameModem::drain_wake() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!signalled_) return;
  signalled_ = false;
  std::uint64_t n = 0;
  (void)!read(wake_fd_, &n, sizeof n);
}

void FrameModem::outputs(pc::Clocks t, bool txd, bool ptt) {
  const bool was_keyed = ear_.keyed;
  // The deframer's counters run on from burst to burst, so only their rise in this write is added
  // to dropped.
  const std::uint32_t bad_before = ear_.bad_fcs + ear_.bad_shape;
  deframer_line(ear_, t, txd, ptt);
  ptt_ = ptt;
  const std::uint32_t bad = ear_.bad_fcs + ear_.bad_shape;
  if (bad != bad_before) counts_.dropped.fetch_add(bad - bad_before);
  if (was_keyed && !ptt) {
    std::vector<Frame> frames = std::move(ear_.done);
    ear_.done.clear();
    const int lead = ear_.lead_flags;
    const std::size_t handed = burst_sent(frames, lead);
    // Example: 20 lead flags and 20 bytes take 133 + 134 = 267 ms. The flags' part is rounded
    // down, the bytes' part up.
    air_after_ms_.store(handed == 0 ? 0u
                                    : txdelay_ms(lead) + static_cast<std::uint32_t>((handed * 8000u + 1199u) / 1200u));
  }
}

std::uint32_t FrameModem::txdelay_ms(int lead_flags) const {
  return lead_flags <= 0 ? 0u : static_cast<std::uint32_t>(lead_flags) * 8000u / 1200u;
}

void FrameModem::update(pc::Clocks t) {
  // PC time may step back when the clock rejoins the host's; the lines
  // never go back with it.
  t = std::max(t, last_t_);
  last_t_ = t;
  if (pc::interrupts_enabled() && (!polled_ || t - polled_at_ >= kPollEvery)) {
    polled_ = true;
    polled_at_ = t;
    poll(t);
    drain_wake();
  }
  if (playing_) {
    if (!anchored_ && (!pc::interrupts_enabled() || t >= raised_ + kAnchorLate)) {
      anchored_ = true;
      anchor_ = t + kAnchorLead;
      cursor_ = 0;
    }
    if (anchored_ && t >= anchor_) {
      cursor_ = burst_edges_until(burst_, t - anchor_, cursor_);
      // Each edge flips the line, so an odd number passed means the opposite of the level the
      // burst began with.
      level_ = base_level_ != ((cursor_ & 1) != 0);
      if (t - anchor_ >= burst_.length) {
        playing_ = false;
        // The next burst starts from the level this one ended on, so no false edge appears between
        // them.
        base_level_ = level_;
        next_start_ = t + kBurstGap;
        counts_.received.fetch_add(burst_frames_);
      }
    }
    return;
  }
  if (ptt_ || t < next_start_) return;
  std::vector<Frame> frames;
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (!inbox_.empty() && frames.size() < kFramesPerBurst) {
      frames.push_back(std::move(inbox_.front()));
      inbox_.pop_front();
    }
    // The half-way mark keeps a queue that hovers at its limit from reporting an overflow again
    // and again: 31 or fewer of the 64 must be left first.
    if (inbox_.size() < kFrameQueue / 2) full_ = false;
  }
  if (frames.empty()) return;
  // Made after lock_ is released, so a thread in offer does not wait for the coding.
  burst_ = burst_make(frames);
  burst_frames_ = frames.size();
  playing_ = true;
  anchored_ = false;
  raised_ = t;
}

bool FrameModem::rxd(pc::Clocks t) {
  update(t);
  return level_;
}

bool FrameModem::carrier(pc::Clocks t) {
  update(t);
  return playing_;
}

}  // namespace radio
