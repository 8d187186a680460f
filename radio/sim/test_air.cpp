// The test air: scripted inputs as levels over PC time, outputs recorded.
#include "radio/sim/test_air.h"

#include <algorithm>
#include <limits>

#include "pc/machine.h"

namespace radio {

TestAir::~TestAir() {
  if (pc::port_device() == this) pc::attach_port_device(nullptr);
}

// Reads move forward in time: the next stretch is mostly the one after.
bool TestAir::seek(const Input& input, pc::Clocks t) {
  const auto& changes = input.changes;
  std::size_t next = 0;  // the first change after t
  if (input.cached && t >= input.until) {
    next = input.next;
    while (next < changes.size() && changes[next].at <= t) ++next;
  } else {
    next = static_cast<std::size_t>(
        std::upper_bound(changes.begin(), changes.end(), t, [](pc::Clocks m, const Change& c) { return m < c.at; }) -
        changes.begin());
  }
  input.next = next;
  input.from = next == 0 ? 0 : changes[next - 1].at;
  input.until = next == changes.size() ? std::numeric_limits<pc::Clocks>::max() : changes[next].at;
  input.level = next != 0 && changes[next - 1].level;
  input.cached = true;
  return input.level;
}

// Inputs are mostly scheduled in time order: those go on the end.
void TestAir::put(Input& input, pc::Clocks at, bool level) {
  input.cached = false;
  auto& changes = input.changes;
  if (changes.empty() || changes.back().at < at) {
    changes.push_back(Change{at, level});
    return;
  }
  const auto it =
      std::lower_bound(changes.begin(), changes.end(), at, [](const Change& c, pc::Clocks m) { return c.at < m; });
  if (it != changes.end() && it->at == at) {
    it->level = level;
  } else {
    changes.insert(it, Change{at, level});
  }
}

// In time order; of changes that coincide the last one given stays.
void TestAir::replace(Input& input, std::vector<Change> changes) {
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
  input.changes.clear();
  input.cached = false;
  for (const Change& c : changes) put(input, c.at, c.level);
}

// A no-op event at the latest change tells the machine that something is
// still to come, so a program waiting for it is not stopped as hopeless.
// One event does for all the changes before it: a no-op changes nothing
// when it fires, and a blocked key read lets time pass up to the latest
// event all the same.
void TestAir::keep_alive() {
  pc::Clocks latest = 0;
  for (const Input* input : {&lines_.rxd, &lines_.carrier})
    if (!input->changes.empty()) latest = std::max(latest, input->changes.back().at);
  if (lines_.rxd.changes.empty() && lines_.carrier.changes.empty()) return;
  if (!alive_.expired() && latest <= alive_until_) return;
  auto token = std::make_shared<const bool>(true);
  alive_ = token;
  alive_until_ = latest;
  pc::at_time(latest, [token] { (void)token; });
}

void TestAir::set_rxd(pc::Clocks at, bool level) {
  put(lines_.rxd, at, level);
  keep_alive();
}

void TestAir::set_carrier(pc::Clocks at, bool on) {
  put(lines_.carrier, at, on);
  keep_alive();
}

bool TestAir::rxd_level(pc::Clocks t) const { return level_at(lines_.rxd, t); }
bool TestAir::carrier_level(pc::Clocks t) const { return level_at(lines_.carrier, t); }

// Only a read that finds both inputs as the last one did may jump: the
// read that sees a change is followed at once by the counter read that
// times it.
bool TestAir::read(Lines& lines, pc::Clocks t) {
  const bool level = level_at(lines.rxd, t);
  if (lines.window != 0) {
    const bool cd = level_at(lines.carrier, t);
    if (level == lines.read_rxd && cd == lines.read_carrier) {
      jump(lines, t);
    } else {
      lines.quiet_from = t;
      lines.rxd_changed = level != lines.read_rxd;
    }
    lines.read_rxd = level;
    lines.read_carrier = cd;
  }
  return level;
}

// The levels just read hold until the next scheduled change of either
// input (the lookups of the read left it in `until`). Landing short of a
// window's end makes the poller read the time at least once in every
// window, so however many reads jump in a row it is never more than a
// window late.
void TestAir::jump(const Lines& lines, pc::Clocks t) {
  // Plain comparisons: std::min's references would give this a guarded frame.
  const pc::Clocks from = lines.quiet_from <= t ? lines.quiet_from : t;  // a reboot restarts time
  const pc::Clocks window_end = from + ((t - from) / lines.window + 1) * lines.window;
  pc::Clocks next = lines.rxd.until < lines.carrier.until ? lines.rxd.until : lines.carrier.until;
  // Two reads before the change: the one that takes the reference level,
  // and the one after it. Two iterations of an edge wait when a time-out
  // may be noticed before: its return, the carrier and the reference.
  const bool no_time_out = lines.rxd_changed && window_end == from + lines.window;
  const pc::Clocks margin = no_time_out ? 2 : 8;
  pc::Clocks stop = window_end - 8;
  if (next - margin < stop && next > margin) stop = next - margin;
  if (stop > t) pc::stall(stop - t);
}

void TestAir::play_rxd_edges(const std::vector<pc::Clocks>& moments) {
  if (moments.empty()) return;
  bool level = moments.front() == 0 ? false : rxd_level(moments.front() - 1);
  lines_.rxd.changes.reserve(lines_.rxd.changes.size() + moments.size());
  for (pc::Clocks m : moments) {
    level = !level;
    put(lines_.rxd, m, level);
  }
  keep_alive();
}

void TestAir::play_burst(const std::vector<pc::Clocks>& moments, pc::Clocks lead, pc::Clocks tail) {
  if (moments.empty()) return;
  set_carrier(moments.front() > lead ? moments.front() - lead : 0, true);
  play_rxd_edges(moments);
  set_carrier(moments.back() + tail, false);
}

void TestAir::shift_inputs(pc::Clocks from, std::int64_t delta) {
  for (Input* input : {&lines_.rxd, &lines_.carrier}) {
    std::vector<Change> kept, shifted;
    for (const Change& c : input->changes) {
      if (c.at < from) {
        kept.push_back(c);
      } else {
        const std::int64_t t = static_cast<std::int64_t>(c.at) + delta;
        shifted.push_back(Change{static_cast<pc::Clocks>(std::max<std::int64_t>(t, 0)), c.level});
      }
    }
    // A shifted change that lands on a kept one replaces it.
    kept.insert(kept.end(), shifted.begin(), shifted.end());
    replace(*input, std::move(kept));
  }
  keep_alive();
}

void TestAir::disturb_rxd(const std::function<pc::Clocks(std::size_t, pc::Clocks)>& f) {
  std::vector<Change> moved;
  std::size_t index = 0;
  for (const Change& c : lines_.rxd.changes) moved.push_back(Change{f(index++, c.at), c.level});
  replace(lines_.rxd, std::move(moved));
  keep_alive();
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
