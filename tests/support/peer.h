// A peer station of the tests' own, written from AX.25 version 2.0 and not
// from the program's link code. It hears every burst the program sends on
// the test air (decoded with the reference HDLC and AX.25 coders), answers
// after it on the receive line, and can lose, repeat and reorder frames and
// send polls, REJ, RNR, FRMR and DM on demand.
//
// Also the rig for unit tests of the link layer: the machine on the virtual
// clock, the test air on the printer port, and the frames the program queued,
// sent through the air and taken apart again.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "pc/port_device.h"
#include "radio/sim/test_air.h"
#include "tests/support/ax25_ref.h"

namespace peer {

// The program's call in the tests.
inline constexpr const char* kStation = "N0CALL";

// A frame as heard on the air.
struct Heard {
  std::string dest, source;
  std::vector<std::string> digis;
  std::uint8_t control = 0;
  int cmdresp = 0;  // 1 command (destination C bit), 2 response (source C bit), 0 old version
  bool has_pid = false;
  std::uint8_t pid = 0;
  std::string info;
  bool fcs_ok = false;
  int nr() const { return control >> 5; }
  int ns() const { return (control >> 1) & 7; }
  bool pf() const { return (control & 0x10) != 0; }
  bool is_i() const { return (control & 1) == 0; }
};
std::string describe(const Heard& h);
std::string describe(const std::vector<Heard>& frames);

// The frames of one burst, from the moments of its TXD changes.
std::vector<Heard> decode_burst(const std::vector<pc::Clocks>& txd_edges);
// The moments of the receive-line changes that carry these frames (NRZI,
// stuffing, flags), the first change at `start`; `flags` opening flags.
std::vector<pc::Clocks> encode_burst(const std::vector<ax25_ref::Frame>& frames, pc::Clocks start, int flags);

// A frame from the air as the link layer gets it: the reference encoding,
// parsed by frame_parse.
struct FrameDeleter {
  void operator()(Frame* f) const;
};
using FramePtr = std::unique_ptr<Frame, FrameDeleter>;
FramePtr parsed(const ax25_ref::Frame& f);

// Unit-test rig.
class Rig {
 public:
  Rig();
  ~Rig();
  radio::TestAir air;
  // Everything queued for sending goes out now (tx_flush) and is decoded.
  std::vector<Heard> sent();
  // A frame from the air handed to link_input.
  void input(const ax25_ref::Frame& f);
};

// The peer station.
class Station {
 public:
  struct Options {
    std::string call = "PEER";
    std::string station = kStation;
    std::vector<std::string> via;  // path to the program, in order of travel
    int paclen = 128;
    int maxframe = 7;
    int txdelay_flags = 50;      // opening flags of each burst it sends
    double frack_seconds = 3.0;  // its own retry timer
    double turnaround_seconds = 0.01;
    // Channel access after the program's burst, as the program does it:
    // slot draws of p = 12000/32768 every slot_seconds (0 = answer at once).
    double slot_seconds = 0.0;
    // Each frame the program sends is not heard with this probability,
    // and each frame of the peer is lost on the way with send_loss.
    double loss = 0.0;
    double send_loss = 0.0;
    // Each frame it sends is a burst of its own, a gap after the last (as a
    // KISS TNC or an AX.25/UDP link hands frames on one by one).
    bool frame_bursts = false;
    unsigned seed = 1;
  };
  Station(radio::TestAir& air, Options options);
  Station(radio::TestAir& air) : Station(air, Options{}) {}
  ~Station();

  enum class State { Disconnected, Connecting, Connected, Disconnecting };
  State state() const { return state_; }

  // ---- Actions (sent at once if the channel is free, else after the burst) --
  void connect();                           // SABM
  void disconnect();                        // DISC
  void send_text(const std::string& text);  // queued, cut into I frames of paclen
  void poll();                              // RR command with P
  void send_rnr(bool poll = false);         // and become busy (until clear_busy)
  void clear_busy();                        // RR
  void send_reject();                       // REJ with the current V(R)
  void send_frmr();
  void send_dm();
  // Any frame, exactly as given (from this peer's call unless set).
  void send_raw(const ax25_ref::Frame& f);

  // ---- Faults on demand ----------------------------------------------------
  void lose_next_heard(int n = 1);   // the next n frames from the program are not heard
  void lose_next_sent(int n = 1);    // the next n frames of this peer are not sent
  void repeat_next_sent(int n = 1);  // the next n I frames of this peer go out twice
  void reorder_next_burst();         // the I frames of its next burst of two or more go out in reverse order
  bool answer = true;                // false: hears but never answers (a silent station)
  // Each frame of the program (offered first) or of this peer for which
  // these give true is lost on the way.
  std::function<bool(const Heard&)> drop_heard;
  std::function<bool(const ax25_ref::Frame&)> drop_sent;

  // ---- What happened -------------------------------------------------------
  const std::string& received_text() const { return text_; }  // in-sequence I frame text, in order
  std::vector<Heard> heard;                                   // every frame of the program heard (after losses)
  std::vector<Heard> own_sent;                                // every frame this peer sent
  int bursts_heard = 0;
  int out_of_sequence = 0;  // I frames dropped for their N(S)
  int unacked() const { return static_cast<int>(unacked_.size()); }
  bool busy_remote() const { return remote_busy_; }
  std::function<void(const Heard&)> on_frame;  // each heard frame addressed to it

 private:
  struct Outgoing {
    ax25_ref::Frame frame;
  };
  void burst_ended(pc::Clocks t);
  void handle(const Heard& h);
  void handle_connected(const Heard& h);
  void ack_up_to(int nr);
  void pump();  // cut text into I frames and queue them while the window allows
  void queue(const ax25_ref::Frame& f);
  ax25_ref::Frame make(std::uint8_t control, bool command) const;
  void transmit_soon();
  void transmit_at(pc::Clocks t);
  void play(const std::vector<ax25_ref::Frame>& burst, pc::Clocks t);
  void play_apart();
  void arm_t1();
  void t1_expired();
  void reset_link();

  radio::TestAir& air_;
  Options opt_;
  std::mt19937 rng_;
  State state_ = State::Disconnected;
  int vs_ = 0, vr_ = 0, va_ = 0;
  bool reject_sent_ = false;
  bool remote_busy_ = false;
  bool own_busy_ = false;
  bool ack_owed_ = false;
  bool poll_answer_owed_ = false;
  std::string pending_text_;
  std::deque<ax25_ref::Frame> unacked_;  // I frames sent and not acknowledged, oldest first
  std::vector<ax25_ref::Frame> out_;     // frames of the next burst
  int lose_heard_ = 0, lose_sent_ = 0, repeat_sent_ = 0;
  bool reorder_ = false;
  bool sending_scheduled_ = false;
  int t1_event_ = -1;
  int send_event_ = -1;
  std::deque<ax25_ref::Frame> apart_;  // frame_bursts: frames still to play, one a burst
  pc::Clocks apart_from_ = 0;
  int apart_event_ = -1;
  int retries_ = 0;
  pc::Clocks busy_until_ = 0;
  std::string text_;
};

}  // namespace peer
