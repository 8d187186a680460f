// The shared channel: what one station sends the others receive D later,
// change for change; nobody hears itself; two at once collide; dead
// stations give their slots back; damaged channel data detaches a station.
#include "radio/sim/sim_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/machine/host_time.h"
#include "pc/pc.h"

namespace {

using radio::SimChannel;
constexpr pc::Clocks D = radio::kSimDelay;
constexpr pc::Clocks kBit = 994;  // input clocks of a bit at 1200 bit/s

// A channel of this test alone, removed afterwards.
struct TestChannel {
  std::string name;
  explicit TestChannel(const std::string& tag) : name("test-" + std::to_string(getpid()) + "-" + tag) {
    shm_unlink(SimChannel::segment_name(name).c_str());
  }
  ~TestChannel() { shm_unlink(SimChannel::segment_name(name).c_str()); }
  std::unique_ptr<SimChannel> join(const radio::SimOptions& options = {}) const {
    std::string why;
    auto ch = SimChannel::open(name, &why, options);
    EXPECT_TRUE(ch) << why;
    return ch;
  }
  std::string path() const { return "/dev/shm" + SimChannel::segment_name(name); }
};

struct Lines {
  bool rxd, carrier;
  bool operator==(const Lines&) const = default;
};

Lines lines(SimChannel& ch, pc::Clocks t) {
  const std::uint8_t status = ch.read_status(t);
  return {(status & 0x08) != 0, (status & 0x80) == 0};  // bit 7 inverted by the port
}

void send(SimChannel& ch, pc::Clocks t, bool txd, bool ptt) {
  ch.write_data(t, static_cast<std::uint8_t>((txd ? 1 : 0) | (ptt ? 2 : 0)));
}

class SimChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::boot_virtual(); }
};

TEST_F(SimChannelTest, ChangesArriveExactlyOneDelayLater) {
  TestChannel air("exact");
  auto a = air.join();
  auto b = air.join();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->slot(), b->slot());
  EXPECT_EQ(b->delay(), D);
  struct Change {
    pc::Clocks t;
    bool txd, ptt;
    Lines heard;  // at B from t + D on
  };
  const pc::Clocks t0 = 5000000;
  const std::vector<Change> changes = {
      {t0, false, true, {false, true}},           // key up: carrier
      {t0 + 1 * kBit, true, true, {true, true}},  // each data change is an edge
      {t0 + 2 * kBit, false, true, {false, true}},
      {t0 + 8 * kBit, true, true, {true, true}},        // after six bits without a change
      {t0 + 8 * kBit + 1, false, true, {false, true}},  // one clock apart still two edges
      {t0 + 9 * kBit, false, false, {false, false}},    // unkeyed: carrier gone, data still
      {t0 + 10 * kBit, true, false, {false, false}},    // data while unkeyed is not on the air
      {t0 + 11 * kBit, true, true, {false, true}},      // keyed again
      {t0 + 12 * kBit, false, true, {true, true}},
  };
  Lines before{false, false};
  for (const Change& c : changes) send(*a, c.t, c.txd, c.ptt);
  for (const Change& c : changes) {
    EXPECT_EQ(lines(*b, c.t + D - 1), before) << "change at " << c.t - t0;
    EXPECT_EQ(lines(*b, c.t + D), c.heard) << "change at " << c.t - t0;
    before = c.heard;
  }
}

TEST_F(SimChannelTest, AStationDoesNotHearItself) {
  TestChannel air("self");
  auto a = air.join();
  auto b = air.join();
  ASSERT_TRUE(a && b);
  send(*a, 1000, false, true);
  for (int k = 1; k <= 20; ++k) send(*a, 1000 + k * kBit, k % 2 == 1, true);
  for (pc::Clocks t = 1000; t < 1000 + 30 * kBit + D; t += kBit / 3) {
    EXPECT_EQ(lines(*a, t), (Lines{false, false})) << t;
  }
  EXPECT_EQ(lines(*b, 1000 + D), (Lines{false, true}));
}

TEST_F(SimChannelTest, OverlappingTransmissionsMixAndKeepCarrier) {
  TestChannel air("collide");
  auto a = air.join();
  auto b = air.join();
  auto c = air.join();
  ASSERT_TRUE(a && b && c);
  // A keys first, B joins in the middle and stays after A has stopped.
  const pc::Clocks t0 = 100000;
  send(*a, t0, false, true);
  send(*b, t0 + 5 * kBit, false, true);
  std::vector<pc::Clocks> edges;  // every data change of either while keyed
  for (int k = 1; k <= 30; ++k) {
    const pc::Clocks ta = t0 + static_cast<pc::Clocks>(k) * kBit;
    send(*a, ta, k % 2 == 1, true);
    edges.push_back(ta);
    if (k >= 6) {
      const pc::Clocks tb = ta + kBit / 2;
      send(*b, tb, k % 2 == 0, true);
      edges.push_back(tb);
    }
  }
  const pc::Clocks a_off = t0 + 31 * kBit, b_off = t0 + 40 * kBit;
  send(*a, a_off, false, false);
  send(*b, b_off, false, false);

  std::vector<pc::Clocks> heard;
  bool level = lines(*c, t0 + D).rxd;
  for (pc::Clocks t = t0 + D; t < b_off + D + 100; ++t) {
    const Lines now = lines(*c, t);
    EXPECT_EQ(now.carrier, t < b_off + D) << t - t0 - D;
    if (now.rxd != level) heard.push_back(t - D);
    level = now.rxd;
  }
  EXPECT_EQ(heard, edges);
}

TEST_F(SimChannelTest, NamesAreLettersDigitsAndFewMarks) {
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"default", true}, {"A-z_0.9", true}, {std::string(32, 'x'), true}, {"", false},    {std::string(33, 'x'), false},
      {"a/b", false},    {"a b", false},    {"caf\xc3\xa9", false},       {"x\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SimChannel::valid_name(c.name), c.valid) << c.name;
    if (!c.valid) {
      std::string why;
      EXPECT_EQ(SimChannel::open(c.name, &why), nullptr) << c.name;
      EXPECT_NE(why.find("letters, digits"), std::string::npos) << why;
    }
  }
}

TEST_F(SimChannelTest, SixteenStationsAtMost) {
  TestChannel air("full");
  std::vector<std::unique_ptr<SimChannel>> stations;
  for (int i = 0; i < radio::kSimSlots; ++i) stations.push_back(air.join());
  std::string why;
  EXPECT_EQ(SimChannel::open(air.name, &why), nullptr);
  EXPECT_NE(why.find("all 16 stations"), std::string::npos) << why;
  const int freed = stations[3]->slot();
  stations[3].reset();  // a clean leave frees the slot at once
  auto again = air.join();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->slot(), freed);
}

// A child joins, keys up with its interrupts off (mid-burst) and dies
// without a word. The parent stops hearing it instead of waiting for a
// horizon that never moves, and a newcomer gets the dead station's slot.
TEST_F(SimChannelTest, ADeadStationIsNotHeardAndItsSlotIsReclaimed) {
  TestChannel air("dead");
  radio::SimOptions patient;
  patient.stale_ms = 600000;  // only the dead owner's lock can end the wait
  auto parent = air.join(patient);
  ASSERT_TRUE(parent);
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    auto ch = SimChannel::open(air.name, &why);
    if (!ch) _exit(2);
    pc::cli();
    send(*ch, 1000, false, true);
    send(*ch, 1000 + kBit, true, true);
    const int slot = ch->slot();
    (void)!write(pipe_fd[1], &slot, sizeof slot);
    kill(getpid(), SIGKILL);  // no destructor, no clean leave
  }
  close(pipe_fd[1]);
  int child_slot = -1;
  ASSERT_EQ(read(pipe_fd[0], &child_slot, sizeof child_slot), static_cast<ssize_t>(sizeof child_slot));
  close(pipe_fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lines(*parent, 10000000).carrier);  // far past its horizon
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  auto newcomer = air.join();
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->slot(), child_slot);
  send(*newcomer, 20000000, false, true);
  EXPECT_TRUE(lines(*parent, 20000000 + D).carrier);  // the new owner is heard
}

// A station that ends right after its burst (before its changes are due
// here) is heard to the end of it: every change at its moment, then quiet.
TEST_F(SimChannelTest, AStationThatEndsAfterItsBurstIsHeardToItsEnd) {
  TestChannel air("ended");
  auto parent = air.join();
  ASSERT_TRUE(parent);
  constexpr pc::Clocks t0 = 400000;  // past the first liveness check
  int joined[2], go[2];
  ASSERT_EQ(pipe(joined), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    auto ch = SimChannel::open(air.name, &why);
    if (!ch) _exit(2);
    char c = 0;
    if (write(joined[1], "j", 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
    pc::cli();
    send(*ch, t0, false, true);
    send(*ch, t0 + kBit, true, true);
    send(*ch, t0 + 3 * kBit, false, true);
    send(*ch, t0 + 4 * kBit, false, false);
    _exit(0);  // no clean leave
  }
  char c = 0;
  ASSERT_EQ(read(joined[0], &c, 1), 1);
  EXPECT_EQ(lines(*parent, 100), (Lines{false, false}));  // the parent knows the child's slot
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {joined[0], joined[1], go[0], go[1]}) close(fd);
  struct Step {
    pc::Clocks at;
    Lines heard;
  };
  const Step steps[] = {
      {t0 + D, {false, true}},
      {t0 + kBit + D - 1, {false, true}},
      {t0 + kBit + D, {true, true}},
      {t0 + 3 * kBit + D, {false, true}},
      {t0 + 4 * kBit + D - 1, {false, true}},
      {t0 + 4 * kBit + D, {false, false}},
      {t0 + 1193182, {false, false}},
  };
  for (const Step& s : steps) EXPECT_EQ(lines(*parent, s.at), s.heard) << "at " << s.at - t0 - D;
}

// A keyed station that the kernel keeps stopped (for longer than anyone
// waits) is taken as gone; once it runs again it is heard again.
TEST_F(SimChannelTest, AStationStoppedForLongIsDroppedUntilItMovesAgain) {
  TestChannel air("stale");
  radio::SimOptions brief;
  brief.stale_ms = 300;
  auto parent = air.join(brief);
  ASSERT_TRUE(parent);
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    auto ch = SimChannel::open(air.name, &why);
    if (!ch) _exit(2);
    pc::cli();
    send(*ch, 1000, false, true);
    raise(SIGSTOP);
    send(*ch, 30000000, true, true);  // runs on: far ahead, still keyed
    pause();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(lines(*parent, 1000 + D).carrier);   // within its horizon
  EXPECT_FALSE(lines(*parent, 20000000).carrier);  // waited 300 ms, then dropped
  kill(child, SIGCONT);
  bool heard = false;
  for (int i = 0; i < 500 && !heard; ++i) {
    heard = lines(*parent, 20000000 + static_cast<pc::Clocks>(i)).carrier;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(heard);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

// The wake descriptor becomes readable when another station's carrier is
// due here (its key-up moment plus the delay), not before.
TEST_F(SimChannelTest, TheWakeDescriptorFiresWhenCarrierIsDue) {
  TestChannel air("wake");
  radio::SimOptions slow;
  slow.delay = 1193182;  // 1 s, so that "not yet" is certain
  auto a = air.join(slow);
  auto b = air.join();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->delay(), slow.delay);  // the channel's delay is its creator's
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const pc::Clocks now =
      static_cast<pc::Clocks>(ts.tv_sec) * 1193182u + static_cast<pc::Clocks>(ts.tv_nsec) * 1193182u / 1000000000u;
  (void)lines(*b, now);  // b has looked at the channel
  send(*a, now, false, true);
  const int fd = b->wake_fd();
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // not yet
  EXPECT_EQ(poll(&p, 1, 3000), 1);
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const pc::Clocks woke =
      static_cast<pc::Clocks>(ts.tv_sec) * 1193182u + static_cast<pc::Clocks>(ts.tv_nsec) * 1193182u / 1000000000u;
  EXPECT_GE(woke, now + slow.delay);
  EXPECT_TRUE(lines(*b, woke).carrier);
  EXPECT_EQ(b->wake_fd(), fd);
  EXPECT_EQ(poll(&p, 1, 0), 0);  // asking again clears it
}

// A station asleep on its wake descriptors, which were asked for before
// anyone keyed: another station keying up wakes it at once, and asked
// again they wake it when the carrier is due here, one delay later.
TEST_F(SimChannelTest, KeyingUpWakesAStationAsleepOnItsDescriptors) {
  TestChannel air("keyup");
  radio::SimOptions slow;
  slow.delay = 1193182 / 2;  // 0.5 s
  auto a = air.join(slow);
  auto b = air.join();
  ASSERT_TRUE(a && b);
  const pc::Clocks now = pc::host_clocks();
  (void)lines(*b, now);
  auto wait = [](const SimChannel& ch, int timeout_ms) {
    std::vector<int> fds;
    ch.wake_fds(fds);
    std::vector<pollfd> p;
    for (int fd : fds)
      if (fd >= 0) p.push_back(pollfd{fd, POLLIN, 0});
    const auto t0 = std::chrono::steady_clock::now();
    const int n = poll(p.data(), static_cast<nfds_t>(p.size()), timeout_ms);
    return n > 0 ? std::chrono::steady_clock::now() - t0 : std::chrono::steady_clock::duration::max();
  };
  std::thread keyer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send(*a, pc::host_clocks(), false, true);
  });
  const auto woke = wait(*b, 2000);
  keyer.join();
  EXPECT_LT(woke, std::chrono::milliseconds(45 + 50)) << "not woken by the key-up";
  EXPECT_GE(woke, std::chrono::milliseconds(45));
  const pc::Clocks asked = pc::host_clocks();
  EXPECT_FALSE(lines(*b, asked).carrier);
  (void)wait(*b, 2000);  // until the carrier is due
  const pc::Clocks due = pc::host_clocks();
  EXPECT_GE(due - asked, 300 * 1193u);
  EXPECT_TRUE(lines(*b, due).carrier);
}

// Another station (or anything else) scribbles over the channel: a station
// already on it leaves with a message; one joining is refused with one.
TEST_F(SimChannelTest, DamagedChannelDataDetachesWithAMessage) {
  struct Case {
    const char* what;
    std::size_t from;  // bytes overwritten from here to the end
    const char* message;
  };
  const std::vector<Case> cases = {
      {"everything", 0, "header was overwritten"},
      {"all but the header", 64, "impossible"},
  };
  for (const Case& c : cases) {
    TestChannel air(std::string("damage") + std::to_string(c.from));
    auto a = air.join();
    auto b = air.join();
    ASSERT_TRUE(a && b);
    send(*b, 1000, false, true);
    EXPECT_TRUE(lines(*a, 1000 + D).carrier);
    {
      const int fd = ::open(air.path().c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      struct stat st {};
      fstat(fd, &st);
      std::vector<unsigned char> junk(static_cast<std::size_t>(st.st_size) - c.from, 0xA5);
      ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), static_cast<off_t>(c.from)), static_cast<ssize_t>(junk.size()));
      close(fd);
    }
    const Lines after = lines(*a, 2000 + D);
    EXPECT_TRUE(a->detached()) << c.what;
    EXPECT_NE(a->problem().find(c.message), std::string::npos) << c.what << ": " << a->problem();
    // The user hears of it through the devices' one path, once.
    const std::vector<std::string> told = pc::device_messages();
    EXPECT_EQ(std::count(told.begin(), told.end(), a->problem()), 1) << c.what;
    EXPECT_EQ(after, (Lines{false, false})) << c.what;
    send(*a, 3000, true, true);  // nothing happens any more, and nothing breaks
    EXPECT_EQ(lines(*a, 4000 + D), (Lines{false, false}));
    if (c.from == 0) {
      std::string why;
      EXPECT_EQ(SimChannel::open(air.name, &why), nullptr);
      EXPECT_NE(why.find("not a vek channel"), std::string::npos) << why;
    }
  }
}

TEST_F(SimChannelTest, AForeignOrOldSegmentIsRefused) {
  struct Case {
    const char* what;
    std::size_t poke_at;  // bytes zeroed there while a station is on it; SIZE_MAX: a foreign file
    std::size_t poke_bytes;
    const char* message;  // nullptr: joined
  };
  const std::vector<Case> cases = {
      {"foreign file", SIZE_MAX, 0, "not a channel of this version"},
      {"other version", 8, 4, "another version"},
      {"no delay", 24, 4, "impossible delay"},
      {"header never written", 0, 64, nullptr},  // its creator died: taken as new
  };
  for (const Case& c : cases) {
    TestChannel air("foreign" + std::to_string(&c - cases.data()));
    std::unique_ptr<SimChannel> first;
    if (c.poke_at == SIZE_MAX) {
      std::ofstream(air.path()) << "some other program's data";
    } else {
      first = air.join();  // writes a proper header, and keeps the segment
      ASSERT_TRUE(first);
      const int fd = ::open(air.path().c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      const std::vector<unsigned char> zero(c.poke_bytes, 0);
      ASSERT_EQ(pwrite(fd, zero.data(), zero.size(), static_cast<off_t>(c.poke_at)), static_cast<ssize_t>(zero.size()));
      close(fd);
    }
    std::string why;
    auto ch = SimChannel::open(air.name, &why);
    if (!c.message) {
      EXPECT_TRUE(ch) << why;
      continue;
    }
    EXPECT_EQ(ch, nullptr) << c.what;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.what << ": " << why;
    EXPECT_NE(why.find("remove /dev/shm/vek-sim-"), std::string::npos) << why;
  }
}

// Whoever may write a channel's segment can key this station's peers and
// feed it what it hears: only a segment of our own, or one shared with our
// group on purpose, is joined.
TEST_F(SimChannelTest, ASegmentOthersMayWriteIsRefused) {
  constexpr uid_t kSelf = static_cast<uid_t>(-1);
  constexpr uid_t kOther = 54321;  // nobody of this machine's groups either
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;          // kSelf: as created
    gid_t group;          // likewise
    bool shared;          // joined as sim:group:NAME
    const char* message;  // nullptr: joined
  };
  const gid_t other_group = static_cast<gid_t>(kOther);
  const gid_t no_change = static_cast<gid_t>(-1);
  const std::vector<Case> cases = {
      {"ours", 0600, kSelf, no_change, false, nullptr},
      {"ours, read by all", 0644, kSelf, no_change, false, nullptr},
      {"writable by all", 0666, kSelf, no_change, false, "may be written by every user"},
      {"writable by the group", 0620, kSelf, no_change, false, "may be written by its group"},
      {"another user's", 0600, kOther, no_change, false, "belongs to another user"},
      {"group channel", 0660, kSelf, no_change, true, nullptr},
      {"group channel of another member", 0660, kOther, no_change, true, nullptr},
      {"group channel writable by all", 0666, kSelf, no_change, true, "may be written by every user"},
      {"group channel of another group", 0660, kSelf, other_group, true, "belongs to a group that is not ours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.owner != kSelf || c.group != no_change) && geteuid() != 0) continue;  // only root can give files away
    TestChannel air("owner" + std::to_string(&c - cases.data()));
    const int fd = shm_open(SimChannel::segment_name(air.name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    ASSERT_EQ(fchown(fd, c.owner, c.group), 0);
    close(fd);
    radio::SimOptions options;
    options.group = c.shared;
    std::string why;
    auto ch = SimChannel::open(air.name, &why, options);
    if (!c.message) {
      EXPECT_TRUE(ch) << why;
      continue;
    }
    EXPECT_EQ(ch, nullptr);
    EXPECT_NE(why.find(air.path() + " " + c.message), std::string::npos) << why;
  }
  // A group channel made here is writable by the group whatever the umask.
  TestChannel air("owner-new");
  const mode_t old_mask = umask(022);
  radio::SimOptions options;
  options.group = true;
  auto made = air.join(options);
  umask(old_mask);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(stat(air.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, getegid());
  auto other = air.join(options);
  EXPECT_TRUE(other);
}

// The channel's segment goes with its last station, and a station joining
// just then finds a proper channel.
TEST_F(SimChannelTest, TheLastStationToLeaveRemovesTheSegment) {
  TestChannel air("leave");
  auto a = air.join();
  auto b = air.join();
  ASSERT_TRUE(a && b);
  a.reset();
  EXPECT_EQ(access(air.path().c_str(), F_OK), 0);
  b.reset();
  EXPECT_NE(access(air.path().c_str(), F_OK), 0);
  auto c = air.join();
  auto d = air.join();
  ASSERT_TRUE(c && d);
  send(*c, 1000, false, true);
  EXPECT_TRUE(lines(*d, 1000 + D).carrier);
}

// ---- Two processes on the host clock ----------------------------------------

std::uint16_t counter() {
  pc::out(0x43, 0x00);
  const std::uint8_t lo = pc::in(0x40);
  return static_cast<std::uint16_t>(lo | pc::in(0x40) << 8);
}

// A burst as the program's transmitter sends one: interrupts off, every
// change due at a target counted from the start. Returns the moments. The
// flag is cleared before PTT goes on, so that from its first change the
// burst is one the receivers wait for; `pause_ms` then lets the kernel
// keep the sender from running for that long before its first edge.
std::vector<pc::Clocks> send_burst(const std::vector<int>& bits_between, int pause_ms = 0) {
  std::vector<pc::Clocks> moments;
  std::uint8_t data = 0x02;
  pc::cli();
  pc::out(0x378, data);
  moments.push_back(pc::now());
  std::uint16_t target = counter();
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  for (int bits : bits_between) {
    target = static_cast<std::uint16_t>(target - bits * 1988);
    while (static_cast<std::int16_t>(counter() - target) >= 0) {
    }
    data ^= 0x01;
    pc::out(0x378, data);
    moments.push_back(pc::now());
  }
  pc::out(0x378, static_cast<std::uint8_t>(data & ~0x02));
  moments.push_back(pc::now());
  pc::sti();
  return moments;
}

// The receiving side: with interrupts off from before carrier comes, as a
// PC would time it (and says so on ready_fd), records the moment of every
// change of the status lines until carrier goes. `pause_ms`: the kernel keeps the receiver from
// running for that long just after it has seen carrier.
std::vector<pc::Clocks> receive_burst(int pause_ms, int ready_fd) {
  pc::cli();
  // Listening (PC time its own) before the sender may key up.
  (void)!write(ready_fd, "r", 1);
  while (pc::in(0x379) & 0x80) {
  }
  std::vector<pc::Clocks> moments{pc::now()};
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  std::uint8_t last = pc::in(0x379);
  for (;;) {
    const std::uint8_t s = pc::in(0x379);
    if (s == last) continue;
    moments.push_back(pc::now());
    last = s;
    if (s & 0x80) break;
  }
  pc::sti();
  return moments;
}

// The sender is stopped by the kernel in the middle of its burst: the
// receiver still sees every change at its moment plus D, to the clock.
// 20 ms stays inside D; for 100 ms the receiver has to wait for the sender.
// Where the kernel keeps a process from running: the sender stopped from
// outside in mid-burst, and each side held up at its most delicate moment
// (the sender between key-up and its first edge, the receiver just after
// carrier), each longer than the 12 bits between them.
struct Holdup {
  int stop_ms, sender_pause_ms, receiver_pause_ms;
};

class StoppedSender : public ::testing::TestWithParam<Holdup> {};

TEST_P(StoppedSender, BurstArrivesExact) {
  const Holdup h = GetParam();
  const int stop_ms = h.stop_ms;
  TestChannel air("host" + std::to_string(stop_ms) + "-" + std::to_string(h.sender_pause_ms) + "-" +
                  std::to_string(h.receiver_pause_ms));

  std::vector<int> bits{12};  // time to go from noticing carrier to timing it
  for (int i = 0; i < 1500; ++i) bits.push_back(1 + (i * 7 + i / 5) % 6);  // 1..6 bits, 2.9 s
  int pipe_fd[2], ready_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  ASSERT_EQ(pipe(ready_fd), 0);
  const pid_t child = fork();
  if (child == 0) {
    pc::boot_host();
    std::string why;
    auto ch = SimChannel::open(air.name, &why);
    if (!ch) _exit(2);
    pc::attach_port_device(ch.get());
    char ready = 0;
    if (read(ready_fd[0], &ready, 1) != 1) _exit(3);  // the parent is listening
    const std::vector<pc::Clocks> sent = send_burst(bits, h.sender_pause_ms);
    const std::size_t n = sent.size();
    (void)!write(pipe_fd[1], &n, sizeof n);
    (void)!write(pipe_fd[1], sent.data(), n * sizeof(pc::Clocks));
    _exit(0);
  }
  close(pipe_fd[1]);
  close(ready_fd[0]);
  pc::boot_host();
  auto rx = air.join();
  ASSERT_TRUE(rx);
  pc::attach_port_device(rx.get());
  std::thread stopper([child, stop_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    kill(child, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(stop_ms));
    kill(child, SIGCONT);
  });
  const std::vector<pc::Clocks> got = receive_burst(h.receiver_pause_ms, ready_fd[1]);
  close(ready_fd[1]);
  stopper.join();
  std::size_t n = 0;
  ASSERT_EQ(read(pipe_fd[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
  std::vector<pc::Clocks> sent(n);
  std::size_t have = 0;
  while (have < n * sizeof(pc::Clocks)) {
    const ssize_t r = read(pipe_fd[0], reinterpret_cast<char*>(sent.data()) + have, n * sizeof(pc::Clocks) - have);
    ASSERT_GT(r, 0);
    have += static_cast<std::size_t>(r);
  }
  close(pipe_fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Every change is exact to the clock, key-up included: both sides keep
  // PC time of their own from before it.
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(got[i], sent[i] + D) << "change " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SimChannelHost, StoppedSender,
                         ::testing::Values(Holdup{20, 0, 0}, Holdup{100, 0, 0}, Holdup{100, 60, 0}, Holdup{100, 0, 60}),
                         [](const ::testing::TestParamInfo<Holdup>& p) {
                           const Holdup& h = p.param;
                           return std::to_string(h.stop_ms) + (h.sender_pause_ms ? "_sender_held" : "") +
                                  (h.receiver_pause_ms ? "_receiver_held" : "");
                         });

}  // namespace
