// The shared simulated channel. Layout of the segment: a header, then one
// slot per station. A slot is written only by its owner: a ring of line
// changes (moment, txd, PTT, keyed-edge parity packed in one 64-bit word),
// the number published, and the horizon: the owner's PC time up to which
// every change of its is published. A receiver reading at T applies each
// other station's changes up to T - D; while a station is keyed with its
// interrupts off (a burst: its PC time is its own and may lag the host) the
// receiver waits for its horizon to pass T - D, which on the host clock only
// makes the receiver's PC late. A station with interrupts on runs on host
// time and publishes each change microseconds after its moment, so nobody
// waits for it.
//
// Slot ownership is an open-file-description lock on one byte per slot:
// the kernel drops it when the owner dies, however it dies, so a slot whose
// lock is free is free to take, and a keyed station whose lock is gone is
// not heard any more.
#include "radio/sim/sim_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>

#include "pc/machine/host_time.h"
#include "pc/pc.h"

namespace radio {
namespace {

constexpr std::uint64_t kMagic = 0x314D49532D4B4556ull;  // "VEK-SIM1"
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kRing = 16384;  // 13 s of changes at the busiest
constexpr std::uint64_t kRingMask = kRing - 1;

constexpr std::uint64_t kMomentMask = (std::uint64_t{1} << 48) - 1;  // 7 years of uptime
constexpr std::uint64_t kTxd = std::uint64_t{1} << 48;
constexpr std::uint64_t kPtt = std::uint64_t{1} << 49;
constexpr std::uint64_t kParity = std::uint64_t{1} << 50;
constexpr std::uint64_t kEventMask = kMomentMask | kTxd | kPtt | kParity;

constexpr std::uint32_t kKeyed = 1;     // slot flags: PTT on now
constexpr std::uint32_t kCritical = 2;  // interrupts off at the last access

constexpr std::uint32_t kSlotFree = 0, kSlotInUse = 1;

constexpr pc::Clocks kLivenessPeriod = 238636;  // 0.2 s
constexpr pc::Clocks kMaxDelay = 11931820;      // 10 s: beyond that the header is damaged
constexpr std::int64_t kCheckAliveNs = 10'000'000;
constexpr std::int64_t kInitLockWaitNs = 2'000'000'000;
constexpr off_t kInitLockByte = 0;

struct alignas(64) Header {
  std::uint64_t magic;
  std::uint32_t version;
  std::uint32_t slots;
  std::uint32_t ring;
  std::uint32_t slot_bytes;
  std::uint64_t delay;
  std::uint64_t total;
};

struct alignas(64) SlotHead {
  std::uint32_t state;
  std::uint32_t generation;  // bumped at every claim
  std::int32_t pid;
  std::uint32_t flags;
  std::uint64_t head;  // changes published
  std::uint64_t horizon;
};

struct Slot {
  SlotHead h;
  std::uint64_t ring[kRing];
};

template <typename T>
T load(const T& field, std::memory_order order = std::memory_order_acquire) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}
template <typename T>
void store(T& field, T value, std::memory_order order = std::memory_order_release) {
  std::atomic_ref<T>(field).store(value, order);
}

bool lock_byte(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void unlock_byte(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  (void)fcntl(fd, F_OFD_SETLK, &fl);
}

off_t slot_lock_byte(int i) { return 1 + static_cast<off_t>(i); }

pc::Clocks moment(std::uint64_t e) { return e & kMomentMask; }

std::string errno_text() { return std::strerror(errno); }

std::string cure_text(const std::string& where) { return "; remove " + where + " when no station uses it"; }

// The wake socket of a station: an abstract name (nothing in the file
// system to clean up) made of the channel, the slot and its generation, so
// that a new owner of the slot never gets the old one's wakes.
sockaddr_un wake_address(const std::string& channel, int slot, std::uint32_t generation, socklen_t* length) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = "vek-sim-" + channel + "." + std::to_string(slot) + "." + std::to_string(generation);
  const std::size_t n = std::min(name.size(), sizeof a.sun_path - 1);
  std::memcpy(a.sun_path + 1, name.data(), n);  // sun_path[0] = 0: abstract
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

}  // namespace

struct SimChannel::Segment {
  Header header;
  Slot slot[kSimSlots];
};

bool SimChannel::valid_name(std::string_view name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(kSimNameMax)) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string SimChannel::segment_name(std::string_view name) { return "/vek-sim-" + std::string(name); }

std::unique_ptr<SimChannel> SimChannel::open(std::string_view name, std::string* error, const SimOptions& options) {
  std::unique_ptr<SimChannel> ch(new SimChannel);
  ch->name_ = std::string(name);
  const std::string seg_name = segment_name(name);
  const std::string where = "/dev/shm" + seg_name;
  auto fail = [&](const std::string& text) {
    if (error) *error = "sim channel '" + std::string(name) + "': " + text;
    return nullptr;
  };
  if (!valid_name(name)) return fail("a channel name is 1 to 32 letters, digits, '-', '_' or '.'");
  std::string why = ch->lock_segment(seg_name, where, options.group);
  if (why.empty()) why = ch->map_segment(where);
  if (why.empty()) why = ch->check_header(where, options);
  if (!why.empty()) return fail(why);
  ch->claim_slot();
  unlock_byte(ch->fd_, kInitLockByte);
  if (ch->slot_ < 0) return fail("all " + std::to_string(kSimSlots) + " stations of the channel are in use");
  ch->open_wakes();
  ch->peers_.resize(kSimSlots);
  ch->stale_ns_ = static_cast<std::int64_t>(options.stale_ms) * 1'000'000;
  return ch;
}

// Creating, checking and claiming a slot happen under one lock, so that
// stations started together neither both create nor take the same slot.
// The last station to leave removes the segment under the same lock; a
// segment removed while we waited for it is opened afresh.
std::string SimChannel::lock_segment(const std::string& seg_name, const std::string& where, bool group) {
  const std::int64_t give_up = pc::monotonic_ns() + kInitLockWaitNs;
  for (;;) {
    fd_ = shm_open(seg_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, group ? 0660 : 0600);
    if (fd_ < 0) return "cannot open " + where + ": " + errno_text();
    // Whoever may write the segment can make this station send, or crash it.
    if (std::string why = check_owner(where, group); !why.empty()) return why;
    while (!lock_byte(fd_, kInitLockByte)) {
      if (errno != EAGAIN && errno != EACCES) return "cannot lock " + where + ": " + errno_text();
      if (pc::monotonic_ns() > give_up) return where + " stays locked by another station";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct stat mine {
    }, named{};
    if (fstat(fd_, &mine) == 0 && stat(where.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
      return "";
    close(fd_);
    fd_ = -1;
    if (pc::monotonic_ns() > give_up) return where + " keeps disappearing";
  }
}

std::string SimChannel::check_owner(const std::string& where, bool group) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return "cannot examine " + where + ": " + errno_text();
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string refused = " (mode " + std::string(mode) + ", owner uid " + std::to_string(st.st_uid) +
                              ", group gid " + std::to_string(st.st_gid) + "); not joined";
  if (st.st_mode & S_IWOTH) return where + " may be written by every user" + refused;
  if (group) {
    // Made by us for the group: the umask may have taken the group's write.
    if (st.st_uid == geteuid() && st.st_size == 0) fchmod(fd_, 0660);
    if (st.st_gid == getegid()) return "";
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, getgroups(0, nullptr))));
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    if (n >= 0 && std::find(groups.begin(), groups.begin() + n, st.st_gid) != groups.begin() + n) return "";
    return where + " belongs to a group that is not ours" + refused;
  }
  const std::string shared = "; sim:group:" + name_ + " joins a channel shared with a group on purpose";
  if (st.st_uid != geteuid()) return where + " belongs to another user" + refused + shared;
  if (st.st_mode & S_IWGRP) return where + " may be written by its group" + refused + shared;
  return "";
}

std::string SimChannel::map_segment(const std::string& where) {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return "cannot examine " + where + ": " + errno_text();
  const std::size_t total = sizeof(Segment);
  if (st.st_size == 0 && ftruncate(fd_, static_cast<off_t>(total)) != 0) {
    return "cannot size " + where + ": " + errno_text();
  }
  if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != total) {
    return where + " is not a channel of this version (" + std::to_string(st.st_size) + " bytes, expected " +
           std::to_string(total) + ")" + cure_text(where);
  }
  void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) return "cannot map " + where + ": " + errno_text();
  seg_ = static_cast<Segment*>(map);
  seg_size_ = total;
  return "";
}

std::string SimChannel::check_header(const std::string& where, const SimOptions& options) {
  Header& hd = seg_->header;
  const std::string cure = cure_text(where);
  // A header still blank is new, or its creator died before writing it;
  // under the lock nobody else is writing it now.
  if (load(hd.magic) == 0 && hd.version == 0) {
    hd.version = kVersion;
    hd.slots = kSimSlots;
    hd.ring = kRing;
    hd.slot_bytes = sizeof(Slot);
    hd.delay = options.delay;
    hd.total = seg_size_;
    store(hd.magic, kMagic);
  } else {
    if (load(hd.magic) != kMagic) return where + " is not a vek channel (bad magic number)" + cure;
    if (hd.version != kVersion) {
      return where + " is a channel of another version (" + std::to_string(hd.version) + ", this is " +
             std::to_string(kVersion) + ")" + cure;
    }
    if (hd.slots != kSimSlots || hd.ring != kRing || hd.slot_bytes != sizeof(Slot) || hd.total != seg_size_) {
      return where + " has a layout this version does not know" + cure;
    }
    if (hd.delay == 0 || hd.delay > kMaxDelay) return where + " is damaged (impossible delay)" + cure;
  }
  delay_ = hd.delay;
  return "";
}

void SimChannel::claim_slot() {
  for (int i = 0; i < kSimSlots && slot_ < 0; ++i) {
    if (!lock_byte(fd_, slot_lock_byte(i))) continue;  // a live station holds it
    SlotHead& sh = seg_->slot[i].h;
    // The new generation first: a reader that sees the emptied ring then
    // also sees that the slot has a new owner.
    store(sh.state, kSlotFree);
    store(sh.generation, load(sh.generation) + 1);
    store(sh.head, std::uint64_t{0});
    store(sh.horizon, std::uint64_t{0});
    store(sh.flags, std::uint32_t{0});
    store(sh.pid, static_cast<std::int32_t>(getpid()));
    generation_ = load(sh.generation);
    store(sh.state, kSlotInUse);
    slot_ = i;
  }
}

void SimChannel::open_wakes() {
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);  // -1: no wake, still works
  // Woken by a station keying up while this one sleeps; without it (the
  // name taken, say) the idle wait still ends at the next BIOS tick.
  wake_socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (wake_socket_ >= 0) {
    socklen_t length = 0;
    const sockaddr_un a = wake_address(name_, slot_, generation_, &length);
    // Unbound it still wakes the others.
    wake_bound_ = bind(wake_socket_, reinterpret_cast<const sockaddr*>(&a), length) == 0;
  }
}

SimChannel::~SimChannel() {
  if (seg_ != nullptr) {
    if (slot_ >= 0) {
      SlotHead& sh = seg_->slot[slot_].h;
      if (ptt_) {
        // Gone while keyed (unwinding from a fault): the others unkey us.
        outputs(last_moment_, txd_, false);
      }
      store(sh.flags, std::uint32_t{0});
      store(sh.state, kSlotFree);
      remove_if_last();
    }
    munmap(seg_, seg_size_);
  }
  if (timer_fd_ >= 0) close(timer_fd_);
  if (wake_socket_ >= 0) close(wake_socket_);
  if (fd_ >= 0) close(fd_);  // releases the slot's lock
}

void SimChannel::remove_if_last() {
  // Without the lock at once someone is joining: the segment stays.
  if (!lock_byte(fd_, kInitLockByte)) return;
  bool alone = true;
  for (int i = 0; i < kSimSlots && alone; ++i) alone = i == slot_ || !owner_alive(i);
  if (alone) shm_unlink(segment_name(name_).c_str());
  unlock_byte(fd_, kInitLockByte);
}

void SimChannel::damaged(const std::string& what) {
  if (detached_) return;
  detached_ = true;
  problem_ = "sim channel '" + name_ + "': " + what + "; this station has left the channel";
  rxd_ = false;
  carrier_ = false;
  if (seg_ != nullptr) munmap(seg_, seg_size_);
  seg_ = nullptr;
  // Shown on the program's input line, and on standard error at exit.
  pc::device_message(problem_);
}

// The horizon matters to the others only while this station is keyed (it
// is what they wait for); an unkeyed station leaves its slot's cache line
// alone, so that its busy reading costs the others nothing.
void SimChannel::publish(pc::Clocks t) {
  SlotHead& sh = seg_->slot[slot_].h;
  const std::uint32_t flags = (ptt_ ? kKeyed : 0) | (pc::interrupts_enabled() ? 0 : kCritical);
  if (t > last_moment_) last_moment_ = t;
  if (ptt_) store(sh.horizon, static_cast<std::uint64_t>(last_moment_ & kMomentMask));
  if (load(sh.flags, std::memory_order_relaxed) != flags) store(sh.flags, flags);
}

void SimChannel::wake_others() {
  if (wake_socket_ < 0) return;
  for (int i = 0; i < kSimSlots; ++i) {
    if (i == slot_) continue;
    const SlotHead& sh = seg_->slot[i].h;
    if (load(sh.state) != kSlotInUse) continue;
    socklen_t length = 0;
    const sockaddr_un a = wake_address(name_, i, load(sh.generation), &length);
    const char byte = 1;
    // A station that is not listening, or whose queue is full, is awake.
    (void)sendto(wake_socket_, &byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), length);
  }
}

void SimChannel::outputs(pc::Clocks t, bool txd, bool ptt) {
  if (detached_) return;
  t = std::max(t, last_moment_);  // a station's moments never go back
  const bool keyed_up = ptt && !ptt_;
  if (txd != txd_ || ptt != ptt_) {
    if (txd != txd_ && ptt) parity_ = !parity_;
    txd_ = txd;
    ptt_ = ptt;
    SlotHead& sh = seg_->slot[slot_].h;
    const std::uint64_t head = load(sh.head, std::memory_order_relaxed);
    const std::uint64_t e = (t & kMomentMask) | (txd ? kTxd : 0) | (ptt ? kPtt : 0) | (parity_ ? kParity : 0);
    // A reader that sees this change in a place it is still reading also
    // sees the count that tells it the old one is gone.
    std::atomic_thread_fence(std::memory_order_release);
    store(seg_->slot[slot_].ring[head & kRingMask], e, std::memory_order_relaxed);
    store(sh.head, head + 1);
  }
  publish(t);
  // After the change is there to be read: a woken station finds it.
  if (keyed_up) wake_others();
}

bool SimChannel::rxd(pc::Clocks t) {
  update(t);
  return rxd_;
}

bool SimChannel::carrier(pc::Clocks t) {
  update(t);
  return carrier_;
}

void SimChannel::update(pc::Clocks t) {
  if (detached_) return;
  publish(t);
  if (t == updated_for_) return;
  updated_for_ = t;
  if (load(seg_->header.magic, std::memory_order_relaxed) != kMagic) {
    damaged("the channel's header was overwritten");
    return;
  }
  const pc::Clocks target = t > delay_ ? t - delay_ : 0;
  bool rx = false, cd = false;
  for (int i = 0; i < kSimSlots; ++i) {
    if (i == slot_) continue;
    SlotHead& sh = seg_->slot[i].h;
    const std::uint32_t state = load(sh.state);
    if (state == kSlotFree) continue;
    if (state != kSlotInUse) {
      damaged("slot " + std::to_string(i) + " holds an impossible state");
      return;
    }
    Peer& peer = peers_[i];
    const std::uint32_t generation = load(sh.generation);
    if (generation != peer.generation) {
      const std::uint64_t head = load(sh.head);
      peer = Peer{};
      peer.generation = generation;
      peer.cursor = head >= kRing ? head - kRing + 1 : 0;
      peer.checked_at = t;
    }
    if (peer.gone) continue;
    follow(i, peer, target);
    if (detached_) return;
    check_alive(i, peer, t);
    // A station that has ended is still heard until its last published
    // change (and the moment it was last seen keyed) has come here: what
    // it sent before it went still arrives whole, one delay later.
    if (peer.dead && peer.cursor >= load(sh.head) && target >= load(sh.horizon)) peer.gone = true;
    if (peer.stale || peer.gone) continue;
    if (peer.state & kParity) rx = !rx;
    if (peer.state & kPtt) cd = true;
  }
  rxd_ = rx;
  carrier_ = cd;
}

void SimChannel::follow(int i, Peer& peer, pc::Clocks target) {
  Slot& s = seg_->slot[i];
  const std::uint32_t flags = load(s.h.flags);
  const std::uint64_t horizon = load(s.h.horizon);
  if (peer.stale && horizon != peer.stale_horizon) peer.stale = false;
  if (!peer.stale && !peer.dead && (flags & kKeyed) && (flags & kCritical) && horizon < target) {
    wait_for(i, peer, target);  // may find it dead: then what it published is all there is
  }
  std::uint64_t head = load(s.h.head);
  if (head < peer.cursor) {
    if (load(s.h.generation) == peer.generation) {
      damaged("slot " + std::to_string(i) + " lost changes it had published");
    }
    return;
  }
  while (peer.cursor < head) {
    const std::uint64_t e = load(s.ring[peer.cursor & kRingMask], std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    head = load(s.h.head, std::memory_order_relaxed);
    if (head - peer.cursor >= kRing) {  // overwritten meanwhile: this station fell far behind
      const std::uint64_t resume = head - kRing + 1;
      lost_ += resume - peer.cursor;
      peer.cursor = resume;
      continue;
    }
    if ((e & ~kEventMask) != 0 || moment(e) < moment(peer.state)) {
      // Unless a new owner took the slot meanwhile (seen next time).
      if (load(s.h.generation) == peer.generation) {
        damaged("slot " + std::to_string(i) + " holds impossible line changes");
      }
      return;
    }
    if (moment(e) > target) break;
    peer.state = e;
    ++peer.cursor;
  }
}

void SimChannel::wait_for(int i, Peer& peer, pc::Clocks target) {
  SlotHead& sh = seg_->slot[i].h;
  const std::int64_t start = pc::monotonic_ns();
  std::uint64_t last_horizon = load(sh.horizon);
  std::int64_t last_change = start, last_check = start;
  for (int spins = 0;; ++spins) {
    if (load(sh.state) != kSlotInUse || load(sh.generation) != peer.generation) return;
    const std::uint32_t flags = load(sh.flags);
    const std::uint64_t horizon = load(sh.horizon);
    if (horizon >= target || !(flags & kKeyed) || !(flags & kCritical)) return;
    const std::int64_t ns = pc::monotonic_ns();
    if (horizon != last_horizon) {
      last_horizon = horizon;
      last_change = ns;
    }
    if (ns - last_change >= stale_ns_) {  // stopped: heard no more until it moves again
      peer.stale = true;
      peer.stale_horizon = horizon;
      return;
    }
    if (ns - last_check >= kCheckAliveNs) {
      last_check = ns;
      if (!owner_alive(i)) {
        peer.dead = true;
        return;
      }
    }
    if (spins < 2000) {
      pc::cpu_relax();
    } else {
      // Leave the core to the station we wait for.
      timespec pause{0, 50'000};
      nanosleep(&pause, nullptr);
    }
  }
}

void SimChannel::check_alive(int i, Peer& peer, pc::Clocks t) {
  if (!(peer.state & kPtt) && !(load(seg_->slot[i].h.flags, std::memory_order_relaxed) & kKeyed)) return;
  if (t - peer.checked_at < kLivenessPeriod) return;
  peer.checked_at = t;
  if (!owner_alive(i)) peer.dead = true;
}

bool SimChannel::owner_alive(int i) const {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = slot_lock_byte(i);
  fl.l_len = 1;
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: keep hearing it
  return fl.l_type != F_UNLCK;
}

void SimChannel::wake_fds(std::vector<int>& fds) const {
  if (detached_) return;
  if (wake_bound_) {
    // What woke us is in the ring now: the timer below takes it from here.
    char buf[64];
    while (recv(wake_socket_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    fds.push_back(wake_socket_);
  }
  fds.push_back(wake_fd());
}

int SimChannel::wake_fd() const {
  if (detached_ || timer_fd_ < 0) return -1;
  // The next moment another station's carrier appears here.
  pc::Clocks wake = std::numeric_limits<pc::Clocks>::max();
  for (int i = 0; i < kSimSlots; ++i) {
    if (i == slot_) continue;
    const Peer& peer = peers_[i];
    const Slot& s = seg_->slot[i];
    if (peer.dead || peer.gone || peer.stale || (peer.state & kPtt)) continue;
    if (load(s.h.state) != kSlotInUse || load(s.h.generation) != peer.generation) continue;
    if (!(load(s.h.flags) & kKeyed)) continue;
    const std::uint64_t head = load(s.h.head);
    for (std::uint64_t k = peer.cursor; k < head && k < peer.cursor + 64; ++k) {
      const std::uint64_t e = load(s.ring[k & kRingMask], std::memory_order_relaxed);
      if (e & kPtt) {
        wake = std::min(wake, moment(e) + delay_);
        break;
      }
    }
  }
  const pc::Clocks want = (wake != std::numeric_limits<pc::Clocks>::max() && wake > pc::host_clocks()) ? wake : 0;
  if (want != timer_at_ || want == 0) {
    // Setting the timer also clears an expiry already signalled.
    itimerspec spec{};
    if (want != 0) spec.it_value = pc::host_clocks_timespec(want);
    if (want != 0 || timer_at_ != 0) (void)timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
    timer_at_ = want;
  }
  return timer_fd_;
}

}  // namespace radio
