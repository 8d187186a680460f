// The input is demodulated lazily: a read of the lines at PC time t first
// hears every sample whose moment has come, so edges carry the moments of
// the samples that made them. The output is produced at each line change,
// from the sample position of its PC moment.
#include "radio/afsk/afsk_modem.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "pc/machine.h"

namespace radio {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr pc::Clocks kPumpEvery = 59659;  // 50 ms: silence goes out in pieces this long
constexpr int kFifoWaitMs = 100;
constexpr int kFifoWaits = 50;  // virtual clock: a FIFO gets 5 s to deliver
// A live input late this long is taken to have paused, and silence is heard.
constexpr pc::Clocks kDryHold = 298295;  // 250 ms
// How far behind its coming a FIFO's sample is heard after a pause: writers
// deliver in pieces (sox's 8 KB is 85 ms at 48000 Hz), a little late now
// and then, and PC time runs up to kPumpEvery ahead while receiving.
constexpr pc::Clocks kFifoLatency = 238636;  // 200 ms

bool aligning = false;

}  // namespace

void afsk_alignment_use(bool on) { aligning = on; }

std::unique_ptr<AfskModem> AfskModem::open(const AfskSettings& settings, std::string* error,
                                           const AfskRxParams& params) {
  std::unique_ptr<AudioSource> in;
  std::unique_ptr<AudioSink> out;
  std::string why;
  if (!settings.in.empty()) {
    in = open_audio_source(settings.in, settings.rate, &why);
    if (!in) {
      *error = "in=" + settings.in + ": " + why;
      return nullptr;
    }
  }
  if (!settings.out.empty()) {
    out = open_audio_sink(settings.out, settings.rate, &why);
    if (!out) {
      *error = "out=" + settings.out + ": " + why;
      return nullptr;
    }
  }
  std::unique_ptr<Ptt> ptt = open_ptt(settings.ptt, &why);
  if (!ptt) {
    *error = why;  // it names the setting
    return nullptr;
  }
  return std::make_unique<AfskModem>(std::move(in), std::move(out), std::move(ptt), settings, params);
}

AfskModem::AfskModem(std::unique_ptr<AudioSource> in, std::unique_ptr<AudioSink> out, std::unique_ptr<Ptt> ptt,
                     const AfskSettings& settings, const AfskRxParams& params)
    : in_(std::move(in)),
      out_(std::move(out)),
      ptt_(std::move(ptt)),
      retime_(settings.retime && !aligning),
      aligning_(aligning),
      origin_(pc::now()),
      live_clock_(in_ ? in_->rate() : settings.rate, kAfskLiveLatency) {
  if (in_) {
    in_rate_ = in_->rate();
    AfskRxParams p = params;
    p.tone_timing = aligning;
    demod_ = std::make_unique<AfskDemod>(in_rate_, p);
    live_ = in_->live();
    next_moment_ = origin_;
    // A FIFO is heard from its writer's first samples.
    stream_ = !live_ && in_->wake_fd() >= 0;
    dry_ = stream_;
    dry_since_ = origin_;
  }
  if (out_) {
    out_rate_ = out_->rate();
    mod_ = std::make_unique<AfskMod>(out_rate_, settings.level);
    tx_origin_ = origin_;
    tx_next_pump_ = origin_ + kPumpEvery;
  }
}

AfskModem::~AfskModem() {
  if (ptt_on_ && ptt_) ptt_->set(false);
  if (mod_) {
    const pc::Clocks t = pc::now();
    if (mod_->keyed()) mod_->change(tx_position(t), txd_, false, out_buf_);
    flush_output(t);
  }
  pc::device_message(counts_line());
}

void AfskModem::wake_fds(std::vector<int>& fds) const {
  if (in_ && in_->wake_fd() >= 0) fds.push_back(in_->wake_fd());
}

pc::Clocks AfskModem::run_ahead() const {
  if (!in_) return 0;
  // A live input is known ahead only as far as its samples have come, and
  // they come in batches: a UDP sender's two datagrams (40 ms) at a time,
  // taken by the reader after up to 20 ms. Of the 80 ms latency that leaves
  // about 20 ms: a CPU further ahead finds the samples of its moment not
  // yet there in the middle of a frame, and the frame is lost. A file is
  // known ahead as far as it goes.
  return live_ ? kAfskLiveLatency / 4 : kPumpEvery;
}

// A read of the lines does nothing until the next sample is due or the
// silence of a file output is next written.
pc::Clocks AfskModem::status_steady_until() const {
  pc::Clocks until = demod_ ? next_moment_ : ~pc::Clocks{0};
  if (mod_ && !out_->live() && !mod_->keyed()) until = std::min(until, tx_next_pump_);
  return until;
}

bool AfskModem::fill() {
  if (in_pos_ == in_buf_.size()) {
    in_buf_.clear();
    in_pos_ = 0;
  } else if (in_pos_ >= kReadChunk) {
    in_buf_.erase(in_buf_.begin(), in_buf_.begin() + static_cast<std::ptrdiff_t>(in_pos_));
    in_pos_ = 0;
  }
  bool got = false;
  // Read beside the buffer: growing it first would clear a whole chunk on
  // every call, and a live input is asked on every sample.
  std::array<float, kReadChunk> chunk;
  for (;;) {
    const std::size_t n = in_->read(chunk.data(), kReadChunk);
    in_buf_.insert(in_buf_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (n > 0) got = true;
    // A file gives what is asked for; a live input everything that waits.
    if (n < kReadChunk || !live_) break;
  }
  if (live_) {
    const std::size_t backlog = in_buf_.size() - in_pos_;
    const std::size_t most = live_clock_.target_backlog() + static_cast<std::size_t>(in_rate_);
    if (backlog > most) {
      // More than a second behind (the PC was stopped): what is that old is
      // dropped rather than heard late, and the rest is heard from now.
      in_pos_ += backlog - live_clock_.target_backlog();
      resync_ = true;
    }
  }
  return got;
}

bool AfskModem::take_sample(float* x) {
  // A stream that has nothing now is asked once per reading of the lines,
  // not once per sample: an idle FIFO or sound card costs no system calls.
  if (in_pos_ >= in_buf_.size() && !in_->ended() && !asked_) {
    fill();
    if (in_pos_ >= in_buf_.size() && !live_ && !in_->ended() && pc::virtual_clock() && in_->wake_fd() >= 0) {
      // A FIFO on the virtual clock: time stands still until its writer
      // has delivered, so wait for it (boundedly).
      for (int i = 0; i < kFifoWaits && in_pos_ >= in_buf_.size() && !in_->ended(); ++i) {
        pollfd p{in_->wake_fd(), POLLIN, 0};
        (void)poll(&p, 1, kFifoWaitMs);
        fill();
      }
    }
    asked_ = in_pos_ >= in_buf_.size();
  }
  if (in_pos_ < in_buf_.size()) {
    *x = in_buf_[in_pos_++];
    return true;
  }
  *x = 0.0f;
  return false;
}

void AfskModem::hear(float x) {
  quiet_ = x == 0.0f ? quiet_ + 1 : 0;
  // A long stretch of digital silence needs no demodulating.
  if (quiet_ < static_cast<std::uint64_t>(in_rate_) || demod_->carrier()) {
    demod_->push(x);
    rxd_ = retime_ ? demod_->retimed() : aligning_ ? demod_->freq() : demod_->raw();
    carrier_ = demod_->carrier();
  }
  ++heard_;
}

void AfskModem::pump_live(pc::Clocks t) {
  if (!in_->ended()) fill();
  const std::size_t backlog = in_buf_.size() - in_pos_;
  if (!live_clock_.started() || dry_ || resync_) {
    if (backlog == 0) {
      if (dry_ && t - dry_since_ >= kDryHold) {
        // A pause of the source: silence, so that a carrier dies away.
        const auto due = static_cast<std::uint64_t>(static_cast<double>(t - dry_since_) * in_rate_ / pc::kInputClockHz);
        for (; dry_heard_ < due; ++dry_heard_, ++underruns_) hear(0.0f);
      }
      next_moment_ = t + 1;  // nothing to hear before the next look
      return;
    }
    // The first samples, or the first after a pause: heard a latency after
    // they came, so that the next late datagram finds a cushion again.
    live_clock_.start(t, backlog);
    dry_ = resync_ = false;
    next_moment_ = live_clock_.next();
  }
  while (next_moment_ <= t) {
    if (in_pos_ >= in_buf_.size()) {
      // Late or paused: nothing is put in its place while it may still
      // come; the moments go on from whenever it does.
      dry_ = true;
      dry_since_ = next_moment_;
      dry_heard_ = 0;
      next_moment_ = t + 1;
      break;
    }
    hear(in_buf_[in_pos_++]);
    live_clock_.advance(in_buf_.size() - in_pos_);
    next_moment_ = live_clock_.next();
  }
}

void AfskModem::pump_rx(pc::Clocks t) {
  if (!demod_ || t < next_moment_) return;
  asked_ = false;
  if (live_) {
    pump_live(t);
    if (in_->ended() && !underrun_reported_) {
      underrun_reported_ = true;
      pc::device_message("AFSK modem: the audio input has ended; hearing nothing from now on");
    }
    return;
  }
  while (next_moment_ <= t) {
    float x = 0.0f;
    const bool got = take_sample(&x);
    if (stream_ && (dry_ || !got) && !in_->ended() && stream_waits(t, got)) break;
    if (!got && in_->ended() && quiet_ >= static_cast<std::uint64_t>(in_rate_) && !demod_->carrier()) {
      // The file is over and everything in it has died away: the rest is
      // silence, heard without the arithmetic. (An input that failed has
      // said so itself.)
      if (!underrun_reported_ && in_->faults() == 0)
        pc::device_message("AFSK modem: the audio input has ended; hearing nothing from now on");
      underrun_reported_ = true;
      const pc::Clocks due = (t - origin_) * static_cast<pc::Clocks>(in_rate_) / 1193182u + 1;
      heard_ = std::max(heard_, due);
      next_moment_ = origin_ + heard_ * 1193182u / static_cast<pc::Clocks>(in_rate_);
      while (next_moment_ <= t) next_moment_ = origin_ + ++heard_ * 1193182u / static_cast<pc::Clocks>(in_rate_);
      break;
    }
    hear(x);
    next_moment_ = origin_ + heard_ * 1193182u / static_cast<pc::Clocks>(in_rate_);
  }
}

// A FIFO that has nothing when a sample's moment comes: its writer paused
// or runs late. Nothing is heard in the sample's place while it may still
// come (a pause over kDryHold is heard as silence, so that carrier dies
// away); samples that come again are heard kFifoLatency after, so that the
// next late piece finds a cushion. True: nothing more to hear now.
bool AfskModem::stream_waits(pc::Clocks t, bool got) {
  const auto rate = static_cast<pc::Clocks>(in_rate_);
  if (!got) {
    if (!dry_) {
      dry_ = true;
      dry_since_ = next_moment_;
      dry_heard_ = 0;
    }
    if (t - dry_since_ >= kDryHold) {
      const pc::Clocks due = (t - dry_since_) * rate / 1193182u;
      for (; dry_heard_ < due; ++dry_heard_, ++underruns_) hear(0.0f);
    }
    next_moment_ = t + 1;
    return true;
  }
  if (!dry_) return false;
  dry_ = false;
  --in_pos_;  // the sample taken is heard from its new moment
  origin_ = t + kFifoLatency - heard_ * 1193182u / rate;
  next_moment_ = origin_ + heard_ * 1193182u / rate;
  return true;
}

bool AfskModem::rxd(pc::Clocks t) {
  pump_rx(t);
  listen(t);
  pump_tx(t);
  return rxd_;
}

bool AfskModem::carrier(pc::Clocks t) {
  pump_rx(t);
  listen(t);
  return carrier_;
}

// The receive lines as the program reads them, deframed for the counts.
void AfskModem::listen(pc::Clocks t) {
  if (rxd_ == ear_rxd_ && carrier_ == ear_carrier_) return;
  ear_rxd_ = rxd_;
  ear_carrier_ = carrier_;
  const std::uint32_t bad_before = rx_ear_.bad_fcs;
  const std::size_t size_before = rx_ear_.current.size();
  deframer_line(rx_ear_, t, rxd_, carrier_);
  // Noise between two flags is not a frame lost.
  if (rx_ear_.bad_fcs != bad_before && size_before + 1 >= kHdlcMinFrame) ++counts_.dropped;
  if (rx_ear_.done.empty()) return;
  counts_.received += rx_ear_.done.size();
  rx_ear_.done.clear();
  const double peak = level_peak();
  level_db_ = peak > 0.0 ? static_cast<int>(std::clamp(std::lround(20.0 * std::log10(peak)), -99L, 0L)) : -99;
  level_known_ = true;
}

AfskModem::Counts AfskModem::counts() const {
  Counts c = counts_;
  c.errors += out_failures_ + (in_ ? in_->faults() : 0);
  return c;
}

std::string AfskModem::counts_line() const {
  const Counts c = counts();
  return "AFSK modem: frames sent " + std::to_string(c.sent) + ", received " + std::to_string(c.received) +
         ", dropped " + std::to_string(c.dropped) + ", errors " + std::to_string(c.errors);
}

bool AfskModem::lost() const { return (in_ && (in_->lost() || underrun_reported_)) || (out_ && out_->failing()); }

bool AfskModem::last_frame_level(int* dbfs) const {
  *dbfs = level_db_;
  return level_known_;
}

void AfskModem::watch_output() {
  const bool failing = out_->failing();
  if (failing && !out_failing_) ++out_failures_;
  out_failing_ = failing;
}

bool AfskModem::input_done(pc::Clocks t) {
  pump_rx(t);
  return !in_ || (!live_ && in_->ended() && in_pos_ >= in_buf_.size());
}

double AfskModem::tx_position(pc::Clocks t) const {
  const double since = t >= tx_origin_ ? static_cast<double>(t - tx_origin_) : 0.0;
  return since * out_rate_ / pc::kInputClockHz;
}

void AfskModem::write_out() {
  if (!out_buf_.empty()) out_->write(out_buf_.data(), out_buf_.size());
  out_buf_.clear();
  watch_output();
}

void AfskModem::pump_tx(pc::Clocks t) {
  // A file holds the silence between bursts; a live output is left to idle
  // on its own, and a burst starts in it when PTT comes.
  if (!mod_ || out_->live() || mod_->keyed() || t < tx_next_pump_) return;
  tx_next_pump_ = t + kPumpEvery;
  mod_->run_to(tx_position(t), out_buf_);
  write_out();
}

void AfskModem::flush_output(pc::Clocks t) {
  if (!mod_) return;
  if (!out_->live()) mod_->run_to(tx_position(t), out_buf_);
  write_out();
  out_->flush();
  watch_output();
}

void AfskModem::outputs(pc::Clocks t, bool txd, bool ptt) {
  // The program reads no lines while it sends: what arrives meanwhile is
  // taken now, so that the input's timeline stays whole.
  pump_rx(t);
  if (ptt != ptt_on_ && ptt_) ptt_->set(ptt);
  deframer_line(tx_ear_, t, txd, ptt);
  if (mod_) {
    if (ptt && !ptt_on_ && out_->live()) {
      // The sound card's clock is its own: each burst starts where its
      // stream is now, so its drift never adds up across bursts.
      const double produced = static_cast<double>(mod_->produced());
      tx_origin_ = t - static_cast<pc::Clocks>(produced * pc::kInputClockHz / out_rate_);
    }
    if (ptt && !ptt_on_) burst_failed_writes_ = out_->failed_writes();
    mod_->change(tx_position(t), txd, ptt, out_buf_);
    if (!ptt && ptt_on_) {
      flush_output(t);  // a burst is complete in the output
      // A frame whose audio could not be written all went nowhere.
      const bool whole = out_->failed_writes() == burst_failed_writes_;
      (whole ? counts_.sent : counts_.errors) += tx_ear_.done.size();
    } else if (out_buf_.size() >= kReadChunk) {
      write_out();
    }
  }
  txd_ = txd;
  ptt_on_ = ptt;
}

}  // namespace radio
