#include "tests/support/peer.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/raw_frame.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "tests/support/hdlc_ref.h"
#include "ui/video.h"

namespace peer {

namespace {

constexpr double kBitClocks = hdlc_ref::kBitClocks;

pc::Clocks seconds(double s) { return static_cast<pc::Clocks>(s * pc::kInputClockHz); }
// Between the bursts of frame_bursts: longer than the program's receive
// time-out, so each frame is a reception of its own.
constexpr double kFrameGapSeconds = 0.1;

Heard heard_from(const ax25_ref::Decoded& d) {
  Heard h;
  h.dest = d.dest.call;
  h.source = d.source.call;
  for (const ax25_ref::Addr& a : d.digis) h.digis.push_back(a.call);
  h.control = d.control;
  h.cmdresp = d.dest.bit7 == d.source.bit7 ? 0 : (d.dest.bit7 ? 1 : 2);
  h.has_pid = d.has_pid;
  h.pid = d.pid;
  h.info.assign(d.info.begin(), d.info.end());
  h.fcs_ok = d.fcs_ok;
  return h;
}

const char* type_name(std::uint8_t c) {
  if ((c & 1) == 0) return "I";
  if ((c & 3) == 1) {
    switch (c & 0x0F) {
      case 0x01: return "RR";
      case 0x05: return "RNR";
      case 0x09: return "REJ";
      default: return "S?";
    }
  }
  switch (c & 0xEF) {
    case 0x03: return "UI";
    case 0x0F: return "DM";
    case 0x2F: return "SABM";
    case 0x43: return "DISC";
    case 0x63: return "UA";
    case 0x87: return "FRMR";
    default: return "U?";
  }
}

}  // namespace

std::string describe(const Heard& h) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s>%s %s ctl=0x%02X %s%s len=%zu", h.source.c_str(), h.dest.c_str(),
                type_name(h.control), h.control,
                h.cmdresp == 1   ? "cmd"
                : h.cmdresp == 2 ? "resp"
                                 : "old",
                h.pf() ? " P/F" : "", h.info.size());
  return buf;
}

std::string describe(const std::vector<Heard>& frames) {
  std::string s = "[";
  for (const Heard& h : frames) s += describe(h) + "; ";
  return s + "]";
}

std::vector<Heard> decode_burst(const std::vector<pc::Clocks>& txd_edges) {
  std::vector<Heard> out;
  for (const hdlc_ref::Bytes& bytes : hdlc_ref::decode_edges(txd_edges).frames) {
    ax25_ref::Decoded d;
    if (ax25_ref::decode(bytes, d, true)) out.push_back(heard_from(d));
  }
  return out;
}

std::vector<pc::Clocks> encode_burst(const std::vector<ax25_ref::Frame>& frames, pc::Clocks start, int flags) {
  std::vector<hdlc_ref::Bytes> bytes;
  for (const ax25_ref::Frame& f : frames) bytes.push_back(ax25_ref::encode(f, true));
  hdlc_ref::BurstShape shape;
  shape.lead = flags;
  return hdlc_ref::encode_burst(bytes, start, shape, kBitClocks);
}

void FrameDeleter::operator()(Frame* f) const { frame_free(f); }

FramePtr parsed(const ax25_ref::Frame& f) {
  const std::vector<std::uint8_t> image = ax25_ref::raw_image(ax25_ref::encode(f, true));
  Frame* frame = frame_parse(reinterpret_cast<const RawFrame*>(image.data()));
  if (frame == nullptr) throw std::invalid_argument("frame_parse rejected a test frame");
  return FramePtr(frame);
}

// ---- Rig ---------------------------------------------------------------------

Rig::Rig() {
  pc::boot_virtual();
  program_boot();
  pc::attach_port_device(&air);
  settings_defaults();
  parse_call(kStation, Settings.mycall);
  video_init();
  tx_queue_reset();
  window_clear();
}

Rig::~Rig() { pc::attach_port_device(nullptr); }

std::vector<Heard> Rig::sent() {
  if (tx_queue_bytes() == 0) return {};
  tx_flush();
  return decode_burst(air.burst_txd_edges());
}

void Rig::input(const ax25_ref::Frame& f) {
  FramePtr frame = parsed(f);
  link_input(frame.get());
}

// ---- Station -------------------------------------------------------------------

Station::Station(radio::TestAir& air, Options options) : air_(air), opt_(std::move(options)), rng_(opt_.seed) {
  air_.on_ptt_off([this](pc::Clocks t) { burst_ended(t); });
}

Station::~Station() {
  air_.on_ptt_off(nullptr);
  if (t1_event_ >= 0) pc::cancel_event(t1_event_);
  if (send_event_ >= 0) pc::cancel_event(send_event_);
  if (apart_event_ >= 0) pc::cancel_event(apart_event_);
}

ax25_ref::Frame Station::make(std::uint8_t control, bool command) const {
  ax25_ref::Frame f = command ? ax25_ref::command(opt_.call, opt_.station, control)
                              : ax25_ref::response(opt_.call, opt_.station, control);
  // The path back, every digipeater already passed.
  for (auto it = opt_.via.rbegin(); it != opt_.via.rend(); ++it) {
    ax25_ref::Addr a;
    a.call = *it;
    a.bit7 = true;
    f.digis.push_back(a);
  }
  return f;
}

void Station::queue(const ax25_ref::Frame& f) { out_.push_back(f); }

void Station::reset_link() {
  vs_ = vr_ = va_ = 0;
  unacked_.clear();
  reject_sent_ = remote_busy_ = own_busy_ = ack_owed_ = false;
  retries_ = 0;
}

// ---- Actions ---------------------------------------------------------------------

void Station::connect() {
  reset_link();
  state_ = State::Connecting;
  queue(make(0x3F, true));
  arm_t1();
  transmit_soon();
}

void Station::disconnect() {
  state_ = State::Disconnecting;
  retries_ = 0;
  queue(make(0x53, true));
  arm_t1();
  transmit_soon();
}

void Station::send_text(const std::string& text) {
  pending_text_ += text;
  pump();
  transmit_soon();
}

void Station::poll() {
  queue(make(static_cast<std::uint8_t>(0x11 | vr_ << 5), true));
  ack_owed_ = false;
  arm_t1();
  transmit_soon();
}

void Station::send_rnr(bool poll_bit) {
  own_busy_ = true;
  queue(make(static_cast<std::uint8_t>(0x05 | (poll_bit ? 0x10 : 0) | vr_ << 5), poll_bit));
  transmit_soon();
}

void Station::clear_busy() {
  own_busy_ = false;
  queue(make(static_cast<std::uint8_t>(0x01 | vr_ << 5), false));
  transmit_soon();
}

void Station::send_reject() {
  queue(make(static_cast<std::uint8_t>(0x09 | vr_ << 5), false));
  transmit_soon();
}

void Station::send_frmr() {
  ax25_ref::Frame f = make(0x87, false);
  f.info = {0x01, static_cast<std::uint8_t>(vr_ << 5 | vs_ << 1), 0x01};
  queue(f);
  transmit_soon();
}

void Station::send_dm() {
  queue(make(0x1F, false));
  state_ = State::Disconnected;
  transmit_soon();
}

void Station::send_raw(const ax25_ref::Frame& f) {
  queue(f);
  transmit_soon();
}

void Station::lose_next_heard(int n) { lose_heard_ += n; }
void Station::lose_next_sent(int n) { lose_sent_ += n; }
void Station::repeat_next_sent(int n) { repeat_sent_ += n; }
void Station::reorder_next_burst() { reorder_ = true; }

// ---- Sending ---------------------------------------------------------------------

void Station::pump() {
  if (state_ != State::Connected) return;
  while (!pending_text_.empty() && !remote_busy_ && static_cast<int>(unacked_.size()) < opt_.maxframe) {
    const std::size_t n = std::min<std::size_t>(pending_text_.size(), static_cast<std::size_t>(opt_.paclen));
    ax25_ref::Frame f = make(static_cast<std::uint8_t>(vr_ << 5 | vs_ << 1), true);
    f.has_pid = true;
    f.pid = 0xF0;
    f.info.assign(pending_text_.begin(), pending_text_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_text_.erase(0, n);
    unacked_.push_back(f);
    queue(f);
    vs_ = (vs_ + 1) & 7;
    ack_owed_ = false;  // N(R) travels in the I frame
    arm_t1();
  }
}

void Station::transmit_soon() {
  // While the program transmits the peer holds its frames until the burst ends.
  if (air_.ptt()) return;
  transmit_at(std::max(pc::now(), busy_until_) + seconds(opt_.turnaround_seconds));
}

void Station::transmit_at(pc::Clocks t) {
  if (!answer && state_ != State::Connecting) out_.clear();
  if (out_.empty()) return;
  std::vector<ax25_ref::Frame> burst;
  for (const ax25_ref::Frame& f : out_) {
    const bool is_i = (f.control & 1) == 0;
    if (lose_sent_ > 0) {
      --lose_sent_;
      continue;
    }
    if (opt_.send_loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < opt_.send_loss) continue;
    if (drop_sent && drop_sent(f)) continue;
    burst.push_back(f);
    if (is_i && repeat_sent_ > 0) {
      --repeat_sent_;
      burst.push_back(f);
    }
  }
  out_.clear();
  if (reorder_) {
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < burst.size(); ++i)
      if ((burst[i].control & 1) == 0) idx.push_back(i);
    for (std::size_t a = 0, b = idx.size(); a + 1 < b; ++a, --b) std::swap(burst[idx[a]], burst[idx[b - 1]]);
    if (idx.size() >= 2) reorder_ = false;  // kept for a burst with something to reorder
  }
  for (const ax25_ref::Frame& f : burst) {
    ax25_ref::Decoded d;
    const std::vector<std::uint8_t> bytes = ax25_ref::encode(f, true);
    ax25_ref::decode(bytes, d, true);
    own_sent.push_back(heard_from(d));
  }
  if (burst.empty()) return;
  if (opt_.frame_bursts) {
    apart_.insert(apart_.end(), burst.begin(), burst.end());
    apart_from_ = std::max(apart_from_, t);
    if (apart_event_ < 0) play_apart();
    return;
  }
  play(burst, t);
}

void Station::play(const std::vector<ax25_ref::Frame>& burst, pc::Clocks t) {
  const auto lead = static_cast<pc::Clocks>(2 * kBitClocks);
  const pc::Clocks start = t + lead;
  std::vector<pc::Clocks> edges = encode_burst(burst, start, opt_.txdelay_flags);
  air_.play_burst(edges, lead, static_cast<pc::Clocks>(2 * kBitClocks));
  busy_until_ = edges.empty() ? start : edges.back() + static_cast<pc::Clocks>(4 * kBitClocks);
  // T1 counts from the last frame sent.
  if (t1_event_ >= 0) arm_t1();
}

// One frame a burst, the next after a gap; while the program transmits
// they wait, as in a frame modem's queue.
void Station::play_apart() {
  apart_event_ = -1;
  if (apart_.empty() || air_.ptt()) return;
  const pc::Clocks t = std::max({pc::now(), apart_from_, busy_until_ + seconds(kFrameGapSeconds)});
  play({apart_.front()}, t);
  apart_.pop_front();
  if (!apart_.empty()) apart_event_ = pc::at_time(busy_until_ + seconds(kFrameGapSeconds), [this] { play_apart(); });
}

void Station::arm_t1() {
  if (t1_event_ >= 0) pc::cancel_event(t1_event_);
  // Counted from the end of what is already on its way.
  const pc::Clocks from = std::max(pc::now(), busy_until_);
  t1_event_ = pc::at_time(from + seconds(opt_.frack_seconds), [this] {
    t1_event_ = -1;
    t1_expired();
  });
}

void Station::t1_expired() {
  if (++retries_ > 20) {
    state_ = State::Disconnected;
    return;
  }
  switch (state_) {
    case State::Connecting: queue(make(0x3F, true)); break;
    case State::Disconnecting: queue(make(0x53, true)); break;
    case State::Connected:
      if (unacked_.empty() && pending_text_.empty()) return;
      queue(make(static_cast<std::uint8_t>(0x11 | vr_ << 5), true));  // a poll
      ack_owed_ = false;
      break;
    case State::Disconnected: return;
  }
  arm_t1();
  transmit_soon();
}

// ---- Receiving ---------------------------------------------------------------------

void Station::burst_ended(pc::Clocks t) {
  ++bursts_heard;
  for (const Heard& h : decode_burst(air_.burst_txd_edges())) {
    if (!h.fcs_ok) continue;
    if (lose_heard_ > 0) {
      --lose_heard_;
      continue;
    }
    if (opt_.loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < opt_.loss) continue;
    if (drop_heard && drop_heard(h)) continue;
    heard.push_back(h);
    if (h.dest != opt_.call) continue;
    if (on_frame) on_frame(h);
    handle(h);
  }
  if (state_ == State::Connected) pump();
  if (ack_owed_) {
    queue(make(static_cast<std::uint8_t>((own_busy_ ? 0x05 : 0x01) | vr_ << 5), false));
    ack_owed_ = false;
  }
  if (!answer && state_ != State::Connecting) out_.clear();
  if (out_.empty()) {
    if (apart_event_ < 0 && !apart_.empty()) {
      apart_from_ = std::max(apart_from_, t + seconds(opt_.turnaround_seconds));
      play_apart();
    }
    return;
  }
  // Channel access as the program does it: a draw at once, then one per slot.
  pc::Clocks start = std::max(t, busy_until_) + seconds(opt_.turnaround_seconds);
  if (opt_.slot_seconds > 0) {
    std::uniform_int_distribution<int> draw(0, 32767);
    while (draw(rng_) >= 12000) start += seconds(opt_.slot_seconds);
  }
  transmit_at(start);
}

void Station::ack_up_to(int nr) {
  // Valid when V(A) <= N(R) <= V(S), modulo 8.
  if (((nr - va_) & 7) > ((vs_ - va_) & 7)) return;
  bool freed = false;
  while (va_ != nr && !unacked_.empty()) {
    unacked_.pop_front();
    va_ = (va_ + 1) & 7;
    freed = true;
  }
  if (freed) retries_ = 0;
  if (unacked_.empty()) {
    if (t1_event_ >= 0) pc::cancel_event(t1_event_);
    t1_event_ = -1;
  } else if (freed) {
    arm_t1();
  }
}

void Station::handle(const Heard& h) {
  const std::uint8_t c = h.control;
  const bool command = h.cmdresp == 1;
  const bool pf = h.pf();
  const std::uint8_t u = static_cast<std::uint8_t>(c & 0xEF);
  const std::uint8_t f_bit = pf ? 0x10 : 0;
  if ((c & 3) == 3) {
    switch (u) {
      case 0x2F:  // SABM
        reset_link();
        state_ = State::Connected;
        queue(make(static_cast<std::uint8_t>(0x63 | f_bit), false));
        return;
      case 0x43:  // DISC
        if (state_ == State::Disconnected) {
          queue(make(static_cast<std::uint8_t>(0x0F | f_bit), false));
        } else {
          queue(make(static_cast<std::uint8_t>(0x63 | f_bit), false));
          state_ = State::Disconnected;
        }
        return;
      case 0x63:  // UA
        if (state_ == State::Connecting) {
          reset_link();
          state_ = State::Connected;
          if (t1_event_ >= 0) pc::cancel_event(t1_event_);
          t1_event_ = -1;
          pump();
        } else if (state_ == State::Disconnecting) {
          state_ = State::Disconnected;
          if (t1_event_ >= 0) pc::cancel_event(t1_event_);
          t1_event_ = -1;
        }
        return;
      case 0x0F:  // DM
        state_ = State::Disconnected;
        if (t1_event_ >= 0) pc::cancel_event(t1_event_);
        t1_event_ = -1;
        return;
      default:
        if (state_ == State::Disconnected && command && pf) queue(make(0x1F, false));
        return;
    }
  }
  if (state_ != State::Connected) {
    if (command && pf) queue(make(0x1F, false));
    return;
  }
  handle_connected(h);
}

void Station::handle_connected(const Heard& h) {
  const std::uint8_t c = h.control;
  const bool command = h.cmdresp == 1;
  const bool poll = command && h.pf();
  const bool final = !command && h.pf();
  if (h.is_i()) {
    ack_up_to(h.nr());
    if (h.ns() == vr_ && !own_busy_) {
      vr_ = (vr_ + 1) & 7;
      text_ += h.info;
      reject_sent_ = false;
      if (poll) {
        queue(make(static_cast<std::uint8_t>(0x11 | vr_ << 5), false));
      } else {
        ack_owed_ = true;
      }
    } else {
      ++out_of_sequence;
      if (!reject_sent_ && !own_busy_) {
        queue(make(static_cast<std::uint8_t>(0x09 | (poll ? 0x10 : 0) | vr_ << 5), false));
        reject_sent_ = true;
        ack_owed_ = false;
      } else if (poll) {
        queue(make(static_cast<std::uint8_t>(0x11 | vr_ << 5), false));
      }
    }
    return;
  }
  const int type = c & 0x0F;
  remote_busy_ = type == 0x05;
  ack_up_to(h.nr());
  const bool resend = type == 0x09 || (final && !unacked_.empty());
  if (resend && !remote_busy_) {
    // Everything not acknowledged goes again, with the current N(R).
    for (ax25_ref::Frame f : unacked_) {
      f.control = static_cast<std::uint8_t>(vr_ << 5 | (f.control & 0x0E));
      queue(f);
    }
    ack_owed_ = false;
    if (!unacked_.empty()) arm_t1();
  }
  if (poll) queue(make(static_cast<std::uint8_t>((own_busy_ ? 0x15 : 0x11) | vr_ << 5), false));
}

}  // namespace peer
