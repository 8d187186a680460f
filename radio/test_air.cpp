// The test air: scripted inputs as levels over PC time, outputs recorded.
#include "radio/test_air.h"

#include <algorithm>

#include "pc/machine.h"

namespace radio {

TestAir::~TestAir() {
  if (pc::port_device() == this) pc::attach_port_device(nullptr);
}

bool TestAir::level_at(const std::map<pc::Clocks, bool>& changes, pc::Clocks t) {
  auto it = changes.upper_bound(t);
  if (it == changes.begin()) return false;
  return std::prev(it)->second;
}

// The no-op event tells the machine that something is still to come, so a
// program waiting for it is not stopped as hopeless.
void TestAir::schedule(std::map<pc::Clocks, bool>& changes, pc::Clocks at, bool level) {
  changes[at] = level;
  pc::at_time(at, [] {});
}

void TestAir::set_rxd(pc::Clocks at, bool level) { schedule(rxd_changes_, at, level); }
void TestAir::set_carrier(pc::Clocks at, bool on) { schedule(carrier_changes_, at, on); }

bool TestAir::rxd_level(pc::Clocks t) const { return level_at(rxd_changes_, t); }
// Only a read that finds both inputs as the last one did may jump: the
// read that sees a change is followed at once by the counter read that
// times it.
bool TestAir::rxd(pc::Clocks t) {
  const bool level = rxd_level(t);
  if (max_jump_ != 0) {
    const bool cd = carrier_level(t);
    if (level == read_rxd_ && cd == read_carrier_) jump(t);
    read_rxd_ = level;
    read_carrier_ = cd;
  }
  return level;
}

// The levels just read hold until the next scheduled change of either
// input, so the CPU may be late up to shortly before it.
void TestAir::jump(pc::Clocks t) const {
  constexpr pc::Clocks kMargin = 8;  // two iterations of an edge wait
  pc::Clocks next = t + max_jump_ + kMargin;
  for (const auto* changes : {&rxd_changes_, &carrier_changes_}) {
    const auto it = changes->upper_bound(t);
    if (it != changes->end()) next = std::min(next, it->first);
  }
  if (next > t + kMargin) pc::stall(next - t - kMargin);
}

bool TestAir::carrier_level(pc::Clocks t) const { return level_at(carrier_changes_, t); }

void TestAir::play_rxd_edges(const std::vector<pc::Clocks>& moments) {
  if (moments.empty()) return;
  bool level = moments.front() == 0 ? false : rxd_level(moments.front() - 1);
  for (pc::Clocks m : moments) {
    level = !level;
    set_rxd(m, level);
  }
}

void TestAir::play_burst(const std::vector<pc::Clocks>& moments, pc::Clocks lead, pc::Clocks tail) {
  if (moments.empty()) return;
  set_carrier(moments.front() > lead ? moments.front() - lead : 0, true);
  play_rxd_edges(moments);
  set_carrier(moments.back() + tail, false);
}

void TestAir::shift_inputs(pc::Clocks from, std::int64_t delta) {
  for (auto* changes : {&rxd_changes_, &carrier_changes_}) {
    std::map<pc::Clocks, bool> moved;
    std::vector<std::pair<pc::Clocks, bool>> shifted;
    for (const auto& [at, level] : *changes) {
      if (at < from) {
        moved[at] = level;
      } else {
        const std::int64_t t = static_cast<std::int64_t>(at) + delta;
        shifted.emplace_back(static_cast<pc::Clocks>(std::max<std::int64_t>(t, 0)), level);
      }
    }
    for (const auto& [at, level] : shifted) {
      moved[at] = level;
      pc::at_time(at, [] {});
    }
    *changes = std::move(moved);
  }
}

void TestAir::disturb_rxd(const std::function<pc::Clocks(std::size_t, pc::Clocks)>& f) {
  std::map<pc::Clocks, bool> moved;
  std::size_t index = 0;
  for (const auto& [at, level] : rxd_changes_) {
    const pc::Clocks t = f(index++, at);
    moved[t] = level;
    pc::at_time(t, [] {});
  }
  rxd_changes_ = std::move(moved);
}

void TestAir::outputs(pc::Clocks t, bool txd, bool ptt) {
  if (txd != txd_) {
    txd_ = txd;
    record(t, Line::Txd, txd);
  }
  if (ptt != ptt_) {
    ptt_ = ptt;
    record(t, Line::Ptt, ptt);
    if (!ptt && on_ptt_off_) on_ptt_off_(t);
  }
}

void TestAir::record(pc::Clocks t, Line line, bool level) {
  transitions_.push_back(Transition{t, line, level});
  const std::size_t k = changes_seen_++;
  if (auto it = stalls_.find(k); it != stalls_.end()) pc::stall(it->second);
  if (on_output_) on_output_(transitions_.back());
}

std::vector<pc::Clocks> TestAir::txd_edges(pc::Clocks from, pc::Clocks to) const {
  std::vector<pc::Clocks> edges;
  for (const Transition& tr : transitions_) {
    if (tr.line == Line::Txd && tr.t >= from && tr.t < to) edges.push_back(tr.t);
  }
  return edges;
}

std::vector<pc::Clocks> TestAir::burst_txd_edges() const {
  std::size_t start = transitions_.size();
  for (std::size_t i = transitions_.size(); i-- > 0;) {
    if (transitions_[i].line == Line::Ptt && transitions_[i].level) {
      start = i;
      break;
    }
  }
  std::vector<pc::Clocks> edges;
  for (std::size_t i = start + 1; i < transitions_.size(); ++i) {
    const Transition& tr = transitions_[i];
    if (tr.line == Line::Ptt) break;
    edges.push_back(tr.t);
  }
  return edges;
}

void TestAir::clear_transitions() { transitions_.clear(); }

void TestAir::stall_at_transition(std::size_t k, pc::Clocks n) { stalls_[k] = n; }

}  // namespace radio
