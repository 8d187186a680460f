// A long soak on the virtual clock: the program and the tests' peer
// station on the air with 10 % of the frames lost each way and a third
// station beaconing into the channel now and then (its bursts may collide
// with theirs). Every ten minutes a session: one side connects, the
// program uploads a file, the peer asks for a file with //type and sends
// text of its own, one side disconnects. At the end it prints the bytes
// sent and received each way and how many of them came damaged, links
// that wedged (up, nothing moving and no timer running) and links lost
// after all retries, and the program's heap in use after the first session
// and at the end (glibc's count; not under the sanitizers, whose allocator
// keeps its own: there LeakSanitizer checks the end instead).
//
//   soak_bench [HOURS]      (default 24)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "pc/machine.h"
#include "radio/sim/test_air.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"

namespace {

using program::alt;
using program::Program;
using State = peer::Station::State;

constexpr double kSession = 600.0;  // seconds between session starts
constexpr double kBit = 994.0;

struct Direction {
  std::size_t sent = 0, received = 0, damaged = 0, missing = 0;
};

// Received must be the start of what was sent: count matching bytes, and
// what follows the first difference as damaged.
void account(Direction& d, const std::string& sent, const std::string& got, bool link_lost, const char* what,
             std::size_t session) {
  d.sent += sent.size();
  std::size_t same = 0;
  while (same < sent.size() && same < got.size() && sent[same] == got[same]) ++same;
  if (same < got.size() || (!link_lost && same < sent.size()))
    std::fprintf(stderr, "%s, session %zu: %zu of %zu bytes as sent, then \"%s\"\n", what, session, same, sent.size(),
                 got.substr(same, 40).c_str());
  d.received += same;
  d.damaged += got.size() - same;
  if (!link_lost) d.missing += sent.size() - same;
}

std::string text_block(const std::string& tag, int lines, std::mt19937& rng) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,-";
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += tag + "-" + std::to_string(i) + " ";
    const int n = 20 + static_cast<int>(rng() % 50);
    for (int k = 0; k < n; ++k) s += letters[rng() % (sizeof letters - 1)];
    s += "\n";
  }
  return s;
}

std::string to_air(std::string s) {
  for (char& c : s) c = c == '\n' ? '\r' : c;
  return s;
}

// The program's modules allocate with malloc; the rig (peer, air, the
// machine's event queue) with new. Blocks from new are counted here, so
// that the program's heap is what malloc holds beyond them (glibc: a
// chunk is its usable size and one size word).
std::size_t rig_bytes = 0;

void* rig_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) rig_bytes += malloc_usable_size(p) + sizeof(std::size_t);
  return p;
}

void rig_free(void* p) {
  if (p == nullptr) return;
  rig_bytes -= malloc_usable_size(p) + sizeof(std::size_t);
  std::free(p);
}

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd - rig_bytes;
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = rig_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return rig_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return rig_alloc(n); }
void operator delete(void* p) noexcept { rig_free(p); }
void operator delete[](void* p) noexcept { rig_free(p); }
void operator delete(void* p, std::size_t) noexcept { rig_free(p); }
void operator delete[](void* p, std::size_t) noexcept { rig_free(p); }

int main(int argc, char** argv) {
  // glibc's per-thread cache holds freed blocks that mallinfo2 counts as in
  // use; without it the count is the heap really held.
  if (std::getenv("GLIBC_TUNABLES") == nullptr) {
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    execv("/proc/self/exe", argv);
  }
  const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
  if (!(hours > 0)) {
    std::fprintf(stderr, "usage: soak_bench [HOURS]\n");
    return 2;
  }
  const double total = hours * 3600.0;
  const int sessions = static_cast<int>(total / kSession);
  Program p(program::basic_config() + "maxframe 4\npaclen 128\n");
  radio::TestAir air;
  p.attach(&air);
  air.jump_to_inputs(2048);
  peer::Station::Options opt;
  opt.loss = 0.10;
  opt.send_loss = 0.10;
  opt.slot_seconds = 0.1;
  opt.seed = 7;
  peer::Station st(air, opt);
  std::mt19937 rng(11);

  // What each side handed over in each session, and what arrived.
  struct Session {
    std::string up, down;       // program -> peer (upload and //type), peer -> program
    std::size_t peer_from = 0;  // peer's received text before the session
    bool typed = false;
    bool lost = false;
  };
  std::vector<Session> log(static_cast<std::size_t>(sessions));
  const std::string doc = text_block("DOC", 12, rng);
  p.write_file("DOC.TXT", doc);
  // Capture everything the window shows: the peer's text is found there.
  p.key(0.5, alt('l'));
  p.type(1.0, "CAP.TXT\r");

  int wedges = 0, losses = 0, refused_starts = 0;
  std::size_t heap_early = 0, heap_half = 0, heap_end = 0;
  // Watch the link: lost links and wedges (up, unchanged, no timer).
  struct Watch {
    std::uint16_t state = 0, vs = 0, vr = 0, unacked = 0;
    int still = 0;
  } w;
  std::function<void(double)> watch = [&](double t) {
    const bool up = Link.state != LINK_DISCONNECTED;
    const bool same =
        Link.state == w.state && Link.send_next == w.vs && Link.recv_next == w.vr && Link.unacked == w.unacked;
    // Idle and connected, a link may rest without a timer; with text or
    // frames outstanding, or between states, something must be running.
    const bool owes = Link.state != LINK_CONNECTED || Link.unacked > 0 || Link.queued > 0 || Link.out_queue.count > 0;
    if (up && owes && same && Link.t1_deadline == 0 && Link.t3_deadline == 0) {
      if (++w.still == 12) ++wedges;  // a minute without a timer
    } else {
      w.still = 0;
    }
    if (w.state != LINK_DISCONNECTED && Link.state == LINK_DISCONNECTED && Link.disc_reason == DISC_TIMEOUT) {
      ++losses;
      const auto k = static_cast<std::size_t>(t / kSession);
      if (k < log.size()) log[k].lost = true;
    }
    w.state = Link.state;
    w.vs = Link.send_next;
    w.vr = Link.recv_next;
    w.unacked = Link.unacked;
    if (t + 5 < total) p.at(t + 5, [&, t] { watch(t + 5); });
  };
  p.at(5, [&] { watch(5); });

  // The third station: a UI beacon burst now and then, at a moment of its
  // own, whatever is on the air.
  std::function<void(double)> third = [&](double t) {
    const auto beacon = ax25_ref::command("THIRD", "BEACON", 0x03, "third station beacon " + std::to_string(t));
    const pc::Clocks start = program::at_seconds(t);
    air.play_burst(hdlc_ref::encode_burst({ax25_ref::encode(beacon)}, start), static_cast<pc::Clocks>(20 * kBit),
                   static_cast<pc::Clocks>(3 * kBit));
    const double next = t + 60.0 + static_cast<double>(rng() % 240);
    if (next < total) p.at(next, [&, next] { third(next); });
  };
  p.at(37.0, [&] { third(37.0); });

  for (int k = 0; k < sessions; ++k) {
    const double t0 = 10.0 + k * kSession;
    const std::string tag = "S" + std::to_string(k);
    p.at(t0, [&, k, t0, tag] {
      Session& se = log[static_cast<std::size_t>(k)];
      if (Link.state != LINK_DISCONNECTED || st.state() != State::Disconnected) ++refused_starts;
      se.peer_from = st.received_text().size();
      se.up = text_block(tag + "U", 20, rng);
      p.write_file("UP.TXT", se.up);
      if (k == 1) heap_early = heap_in_use();
      if (k == sessions / 2) heap_half = heap_in_use();
    });
    if (k % 2 == 0) {
      p.key(t0 + 1, alt('c'));
      p.type(t0 + 1.5, "PEER\r");
    } else {
      p.at(t0 + 1, [&] { st.connect(); });
    }
    p.key(t0 + 30, alt('u'));
    p.type(t0 + 30.5, "UP.TXT\r");
    // The peer's text once the upload is through (the window shows what
    // the program sends too), then its //type.
    p.at(t0 + 150, [&, k, tag] {
      Session& se = log[static_cast<std::size_t>(k)];
      se.down = text_block(tag + "P", 10, rng);
      if (st.state() == State::Connected) {
        st.send_text(to_air(se.down));
      } else {
        se.down.clear();
      }
    });
    p.at(t0 + 240, [&, k] {
      Session& se = log[static_cast<std::size_t>(k)];
      se.typed = st.state() == State::Connected;
      if (se.typed) st.send_text("//type DOC.TXT\r");
    });
    if (k % 3 == 0) {
      p.at(t0 + kSession - 120, [&] { st.disconnect(); });
    } else {
      p.key(t0 + kSession - 120, alt('d'));
    }
  }
  p.at(total - 5, [&] { heap_end = heap_in_use(); });
  p.key(total - 1, alt('x'));
  const Program::Result r = p.run({"-a"}, total + 30);

  // Program -> peer: the upload, then the file typed and its end marker.
  Direction up, down;
  const std::string& heard = st.received_text();
  for (std::size_t k = 0; k < log.size(); ++k) {
    const Session& s = log[k];
    const std::size_t to = k + 1 < log.size() ? log[k + 1].peer_from : heard.size();
    const std::string got = heard.substr(std::min(s.peer_from, heard.size()), to - std::min(s.peer_from, to));
    std::string sent = to_air(s.up);
    if (s.typed) sent += to_air(doc) + "\r>> EOF\r";
    account(up, sent, got, s.lost, "program -> peer", k);
  }
  // Peer -> program: its lines as the capture file holds them.
  const std::string cap = p.read_file("CAP.TXT");
  for (std::size_t k = 0; k < log.size(); ++k) {
    const Session& s = log[k];
    if (s.down.empty()) continue;
    const std::string first = s.down.substr(0, s.down.find(' ') + 1);
    const std::size_t at = cap.find(first);
    const std::string got = at == std::string::npos ? "" : cap.substr(at, s.down.size());
    account(down, s.down, got, s.lost, "peer -> program", k);
  }
  std::printf("soak: %.1f virtual hours, %d sessions, program ended %s (status %d) at %.0f s\n", hours, sessions,
              r.end == Program::End::Exit ? "by exit" : "otherwise", r.status, r.seconds);
  std::printf("program -> peer: %zu bytes sent, %zu received byte-exact, %zu damaged, %zu missing\n", up.sent,
              up.received, up.damaged, up.missing);
  std::printf("peer -> program: %zu bytes sent, %zu received byte-exact, %zu damaged, %zu missing\n", down.sent,
              down.received, down.damaged, down.missing);
  std::printf("wedges: %d, link losses after all retries: %d, sessions started with a link still up: %d\n", wedges,
              losses, refused_starts);
  std::printf("frames: peer heard %zu, peer sent %zu\n", st.heard.size(), st.own_sent.size());
#if defined(__SANITIZE_ADDRESS__)
  (void)heap_early;
  (void)heap_half;
  (void)heap_end;
  std::printf("program heap: not counted under the sanitizers (LeakSanitizer checks the end)\n");
#else
  std::printf("program heap in use: %zu bytes after the first session, %zu halfway, %zu at the end\n", heap_early,
              heap_half, heap_end);
#endif
  return 0;
}
