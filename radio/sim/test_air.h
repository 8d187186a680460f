// The test air: a modem on the printer port that a test drives in-process
// on the virtual clock. The test scripts the receive-data and carrier
// inputs at PC moments; the air records every change of the transmit-data
// and PTT outputs with its PC moment. It can make the CPU late at a chosen
// output change, move scheduled inputs, and call back when the program
// keys or unkeys, so that a test peer can answer a burst after hearing it.
//
//   radio::TestAir air;
//   pc::attach_port_device(&air);
//   air.play_burst(edges, lead, tail);         // a frame arrives
//   air.on_ptt_off([&](pc::Clocks t) { ...air.burst_txd_edges()... });
//   ... run the program ...
//   air.transitions();                         // what it sent, when
//
// Boot the machine before scheduling: scheduled inputs also keep an event
// on the machine's clock at the latest of them, which keeps a program that
// waits for keys from being stopped as hopeless before the input has come.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pc/port_device.h"

namespace radio {

class TestAir final : public pc::LineModem {
 public:
  enum class Line { Txd, Ptt };
  TestAir() = default;
  TestAir(const TestAir&) = delete;
  TestAir& operator=(const TestAir&) = delete;
  ~TestAir() override;  // unplugs itself if still attached

  struct Transition {
    pc::Clocks t;  // PC moment of the port write
    Line line;
    bool level;  // level after the change
  };

  // ---- Inputs (both start low: no carrier, receive data 0) ----------------
  // From `at` on the line has this level (until a later scheduled change).
  void set_rxd(pc::Clocks at, bool level);
  void set_carrier(pc::Clocks at, bool on);
  // The receive line changes level at each of these moments (ascending).
  void play_rxd_edges(const std::vector<pc::Clocks>& moments);
  // The same with carrier on `lead` clocks before the first edge and off
  // `tail` clocks after the last.
  void play_burst(const std::vector<pc::Clocks>& moments, pc::Clocks lead, pc::Clocks tail);
  // Moves every scheduled input change at or after `from` by `delta`
  // clocks (negative: earlier; never before 0).
  void shift_inputs(pc::Clocks from, std::int64_t delta);
  // Replaces the moment of every scheduled receive-data change by
  // f(index, moment); for jitter. Changes that come to coincide merge.
  void disturb_rxd(const std::function<pc::Clocks(std::size_t, pc::Clocks)>& f);
  bool rxd_level(pc::Clocks t) const;
  bool carrier_level(pc::Clocks t) const;

  // Fast inputs: a read of the lines that finds them as the read before did
  // makes the CPU late up to shortly before the next scheduled change, as
  // a slow host would, so a poller of a quiet line does not spin through
  // every clock of it; each change is still seen at the granularity of the
  // polling loop. No jump crosses a multiple of `window` clocks counted
  // from the read that last found a change. Made for a poller that restarts
  // a time-out longer than `window` (by more than a few polls) at each
  // change of receive data it sees and looks at the time after every read:
  // in the first window after such a change it has no time-out to notice,
  // so the CPU lands two clocks before the next change (two reads before
  // it); later it may have one, noticed late, and lands eight clocks before
  // (two iterations of an edge wait). 0: off (the default).
  void jump_to_inputs(pc::Clocks window) { lines_.window = window; }

  // ---- Outputs ---------------------------------------------------------------
  // Real changes only, in order; both lines start low.
  const std::vector<Transition>& transitions() const { return transitions_; }
  bool txd() const { return txd_; }
  bool ptt() const { return ptt_; }
  // Moments of TXD changes in [from, to).
  std::vector<pc::Clocks> txd_edges(pc::Clocks from, pc::Clocks to) const;
  // Moments of TXD changes while PTT was last keyed (the latest burst; the
  // one still running if PTT is on).
  std::vector<pc::Clocks> burst_txd_edges() const;
  void clear_transitions();

  // ---- Delays and reactions -------------------------------------------------
  // At the k-th output change (0-based, counted over both lines since the
  // air was made) the CPU is made late by n clocks (pc::stall), as if the
  // host had not run it meanwhile.
  void stall_at_transition(std::size_t k, pc::Clocks n);
  // Called after each output change is recorded.
  void on_output(std::function<void(const Transition&)> f) { on_output_ = std::move(f); }
  // Called when PTT goes off, with the moment.
  void on_ptt_off(std::function<void(pc::Clocks)> f) { on_ptt_off_ = std::move(f); }

 protected:
  void outputs(pc::Clocks t, bool txd, bool ptt) override;
  bool carrier(pc::Clocks t) override { return level_at(lines_.carrier, t); }
  bool rxd(pc::Clocks t) override { return read(lines_, t); }

 private:
  struct Change {
    pc::Clocks at;
    bool level;
  };
  // One input's changes in time order, one a moment, and the stretch of
  // time the last lookup fell in: the receiver polls the same stretch many
  // times over.
  struct Input {
    std::vector<Change> changes;
    mutable pc::Clocks from = 0, until = 0;  // the level holds in [from, until)
    mutable std::size_t next = 0;            // index of the change at `until`
    mutable bool level = false;
    mutable bool cached = false;
  };
  // What a read of the lines works on, apart from the polymorphic air: the
  // sanitizers check the dynamic type at every member access of that.
  struct Lines {
    Input rxd, carrier;
    pc::Clocks window = 0;
    bool read_rxd = false, read_carrier = false;  // at the last read, for the jump
    pc::Clocks quiet_from = 0;                    // the last read that found a change
    bool rxd_changed = false;                     // and found receive data changed
  };
  // Inline and without locals on the way a poll mostly takes: the address
  // sanitizer sets up a guarded stack frame for every call of a function
  // that has any.
  static bool level_at(const Input& input, pc::Clocks t) {
    if (input.cached && t >= input.from && t < input.until) return input.level;
    return seek(input, t);
  }
  static bool seek(const Input& input, pc::Clocks t);
  static void put(Input& input, pc::Clocks at, bool level);
  static void replace(Input& input, std::vector<Change> changes);
  static bool read(Lines& lines, pc::Clocks t);
  static void jump(const Lines& lines, pc::Clocks t);
  void keep_alive();
  void record(pc::Clocks t, Line line, bool level);

  Lines lines_;
  // The keep-alive event stands for every change up to `alive_until_`; it
  // holds the token, so an expired token means that event fired or the
  // machine was rebooted.
  std::weak_ptr<const bool> alive_;
  pc::Clocks alive_until_ = 0;
  std::vector<Transition> transitions_;
  std::size_t changes_seen_ = 0;
  std::map<std::size_t, pc::Clocks> stalls_;
  bool txd_ = false, ptt_ = false;
  std::function<void(const Transition&)> on_output_;
  std::function<void(pc::Clocks)> on_ptt_off_;
};

}  // namespace radio
