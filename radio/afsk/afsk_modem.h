// The sound-card modem on the printer port: Bell 202 AFSK behind the four
// lines. Transmit data picks the tone (mark 1200 Hz when set), PTT keys the
// radio and the audio; receive data is the demodulator's sliced output
// (high: mark heard), re-timed to its bit clock or not, and carrier is its
// data-carrier detect. Every transmit change is placed on the output's
// sample timeline at its PC moment; every received sample gets a PC moment
// at a fixed latency behind its arrival (a file: at the PC clock's pace
// from the moment the modem was opened; a FIFO: the same from a latency
// after its writer's first samples, and again after each pause).
//
//   radio::AfskSettings s;  ... afsk_parse_settings(...)
//   std::string why;
//   auto modem = radio::AfskModem::open(s, &why);
//   if (modem) pc::attach_port_device(modem.get());
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pc/port_device.h"
#include "radio/afsk/afsk_clock.h"
#include "radio/afsk/afsk_demod.h"
#include "radio/afsk/afsk_mod.h"
#include "radio/afsk/afsk_settings.h"
#include "radio/audio/audio_endpoint.h"
#include "radio/frames/hdlc_line.h"
#include "radio/ptt/ptt.h"

namespace radio {

// Set by a program that aligns the modem (vektest) before it opens one:
// every AFSK modem opened after gives a slicer's own level, never re-timed
// to the bit clock, whatever its retime setting says, and that slicer the
// one on the tone's frequency, so that the edges measured are the tones'
// own.
void afsk_alignment_use(bool on);

// How far behind its arrival a live input sample is heard.
inline constexpr pc::Clocks kAfskLiveLatency = 95455;  // 80 ms

class AfskModem final : public pc::LineModem {
 public:
  // Opens the endpoints the settings name. nullptr with the reason.
  static std::unique_ptr<AfskModem> open(const AfskSettings& settings, std::string* error,
                                         const AfskRxParams& params = {});
  // From endpoints already open (either may be null); PC time starts now.
  AfskModem(std::unique_ptr<AudioSource> in, std::unique_ptr<AudioSink> out, std::unique_ptr<Ptt> ptt,
            const AfskSettings& settings, const AfskRxParams& params = {});
  ~AfskModem() override;  // unkeys, completes the output up to now
  AfskModem(const AfskModem&) = delete;
  AfskModem& operator=(const AfskModem&) = delete;

  void wake_fds(std::vector<int>& fds) const override;
  pc::Clocks run_ahead() const override;
  pc::Clocks status_steady_until() const override;

  // The input has ended and every sample of it has been heard (at PC time t).
  bool input_done(pc::Clocks t);
  // Input level of the present or latest carrier (full scale 1).
  double level_rms() const { return demod_ ? demod_->level_rms() : 0.0; }
  double level_peak() const { return demod_ ? demod_->level_peak() : 0.0; }
  // Samples of input heard so far; samples of silence heard for a live
  // input that paused.
  std::uint64_t samples_heard() const { return heard_; }
  std::uint64_t underruns() const { return underruns_; }
  // Writes the output up to PC time t and makes it readable.
  void flush_output(pc::Clocks t);
  const AfskLiveClock* live_clock() const { return live_ ? &live_clock_ : nullptr; }

  // Frames of the program's bursts whose audio was written (sent) or could
  // not be (an error each); good frames on the receive line and those of a
  // frame's size that failed their check (dropped); errors also count each
  // time the input was lost or failed to read and the output began to fail.
  struct Counts {
    std::uint64_t sent = 0, received = 0, dropped = 0, errors = 0;
  };
  Counts counts() const;
  // The counts, one line, as the frame modems give theirs; the modem's last
  // device message when it goes, so that it is on standard error at exit.
  std::string counts_line() const;
  // The input cannot be read or has ended (a FIFO's writer gone, a file
  // played), or the output cannot be written, now.
  bool lost() const;
  // The peak level of the carrier that brought the last good frame, dBFS;
  // false before the first.
  bool last_frame_level(int* dbfs) const;

 protected:
  void outputs(pc::Clocks t, bool txd, bool ptt) override;
  bool rxd(pc::Clocks t) override;
  bool carrier(pc::Clocks t) override;

 private:
  void pump_rx(pc::Clocks t);
  void pump_live(pc::Clocks t);
  bool stream_waits(pc::Clocks t, bool got);
  void hear(float x);
  bool take_sample(float* x);
  bool fill();
  double tx_position(pc::Clocks t) const;
  void pump_tx(pc::Clocks t);
  void write_out();
  void listen(pc::Clocks t);
  void watch_output();

  std::unique_ptr<AudioSource> in_;
  std::unique_ptr<AudioSink> out_;
  std::unique_ptr<Ptt> ptt_;
  bool retime_;
  bool aligning_;
  pc::Clocks origin_;
  // Input.
  std::unique_ptr<AfskDemod> demod_;
  bool live_ = false;
  AfskLiveClock live_clock_;
  int in_rate_ = 0;
  std::vector<float> in_buf_;
  std::size_t in_pos_ = 0;
  std::uint64_t heard_ = 0;
  std::uint64_t underruns_ = 0;
  std::uint64_t quiet_ = 0;  // samples of silence heard in a row
  pc::Clocks next_moment_ = 0;
  bool rxd_ = false, carrier_ = false;
  bool underrun_reported_ = false;  // the input's end was told
  // A live input or FIFO that had nothing when its moment came, since
  // dry_since_; dry_heard_ samples of silence heard for it.
  bool dry_ = false;
  bool resync_ = false;  // its backlog was cut: heard from now
  pc::Clocks dry_since_ = 0;
  std::uint64_t dry_heard_ = 0;
  bool asked_ = false;   // the input was read in this pump and had nothing
  bool stream_ = false;  // a FIFO: its writer keeps a pace of its own
  // Output.
  std::unique_ptr<AfskMod> mod_;
  int out_rate_ = 0;
  pc::Clocks tx_origin_ = 0;
  std::vector<float> out_buf_;
  pc::Clocks tx_next_pump_ = 0;
  bool txd_ = false, ptt_on_ = false;
  // Counts.
  HdlcDeframer tx_ear_, rx_ear_;
  bool ear_rxd_ = false, ear_carrier_ = false;
  Counts counts_;
  std::uint64_t burst_failed_writes_ = 0;  // the output's count at key-up
  bool out_failing_ = false;
  std::uint64_t out_failures_ = 0;  // times the output began to fail
  bool level_known_ = false;
  int level_db_ = 0;
};

}  // namespace radio
