// ALSA endpoints: the PCM is opened and set up in the caller's thread (so
// that what fails is reported at once), then a thread of the endpoint's
// own moves periods between the card and a queue.
#include "radio/audio/audio_alsa.h"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/port_device.h"
#include "radio/audio/audio_play_queue.h"

namespace radio {
namespace {

// ALSA's own error printer would write into the user's screen.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Opens ALSA PCMs for 16-bit samples and wraps each in an endpoint whose own thread does the
// blocking card calls. Captured frames go through a mutex-guarded queue to read(), with an eventfd
// telling the reader that enough have gathered; played samples go through a PlayQueue, and silence
// fills the gaps. An endpoint takes over the open handle, and its destructor stops and joins the
// thread before closing it. A card error that ALSA cannot recover from ends the thread and sets a
// flag that the status methods report.
void silence_alsa_library() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa); });
}

// A plain record with no destructor: copying it copies the handle, not the ownership. The endpoint
// that is given the copy closes the PCM, and on a path where no endpoint is made the opener must
// do so.
struct Pcm {
  snd_pcm_t* handle = nullptr;
  unsigned channels = 1;
  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
};

std::string alsa_text(int err) { return snd_strerror(err); }

// Opens `name` for 16-bit samples at exactly `rate`. False with the reason.
bool pcm_open(const std::string& name, snd_pcm_stream_t stream, int rate, Pcm* pcm, std::string* why) {
  silence_alsa_library();
  const bool capture = stream == SND_PCM_STREAM_CAPTURE;
  int err = snd_pcm_open(&pcm->handle, name.c_str(), stream, 0);
  if (err < 0) {
    pcm->handle = nullptr;
    *why = "cannot open the PCM for " + std::string(capture ? "capture" : "playback") + ": " + alsa_text(err);
    return false;
  }
  // Every refusal after a successful open goes through here, so the handle is closed once and the
  // caller never sees a stale pointer.
  auto fail = [&](const std::string& reason) {
    snd_pcm_close(pcm->handle);
    pcm->handle = nullptr;
    *why = reason;
    return false;
  };
  snd_pcm_hw_params_t* hw = nullptr;
  // This memory is on the stack and lasts until the function returns, so no exit path has to free
  // it.
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_t* h = pcm->handle;
  if ((err = snd_pcm_hw_params_any(h, hw)) < 0) return fail("cannot read its settings: " + alsa_text(err));
  if (snd_pcm_hw_params_set_access(h, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return fail("it offers no interleaved access");
  if (snd_pcm_hw_params_set_format(h, hw, SND_PCM_FORMAT_S16_LE) < 0)
    return fail("it takes no 16-bit samples (a plughw: name converts)");
  // Mono is tried first. A card that refuses it gets its smallest channel count, say 2, and the
  // threads then convert between mono and interleaved frames.
  if (snd_pcm_hw_params_set_channels(h, hw, 1) < 0) {
    unsigned fewest = 0;
    if (snd_pcm_hw_params_get_channels_min(hw, &fewest) < 0 || fewest == 0 ||
        snd_pcm_hw_params_set_channels(h, hw, fewest) < 0)
      return fail("it offers no channel count to use");
  }
  // The final 0 asks for this very rate, not one near it, so a card that would run at another
  // speed is refused.
  if (snd_pcm_hw_params_set_rate(h, hw, static_cast<unsigned>(rate), 0) < 0)
    return fail("it cannot run at " + std::to_string(rate) + " Hz (a plughw: name converts)");
  // Times are in microseconds. At 48000 Hz the period asked for is 480 frames, with a buffer of
  // 9600 frames for capture and 1920 for playback: capture gets more slack against a late thread,
  // playback less delay.
  unsigned period_us = 10000;
  unsigned buffer_us = capture ? 200000 : 40000;
  int dir = 0;
  snd_pcm_hw_params_set_period_time_near(h, hw, &period_us, &dir);
  dir = 0;
  snd_pcm_hw_params_set_buffer_time_near(h, hw, &buffer_us, &dir);
  if ((err = snd_pcm_hw_params(h, hw)) < 0) return fail("cannot set it up: " + alsa_text(err));
  // The card may have settled on other values than those asked for, so the real ones are read
  // back. The threads size their buffers from them.
  snd_pcm_hw_params_get_channels(hw, &pcm->channels);
  dir = 0;
  snd_pcm_hw_params_get_period_size(hw, &pcm->period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &pcm->buffer);
  if (pcm->period == 0 || pcm->channels == 0) return fail("it gave no usable period");
  if ((err = snd_pcm_prepare(h)) < 0) return fail("cannot prepare it: " + alsa_text(err));
  return true;
}

float to_float(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }

std::int16_t to_s16(float v) {
  // NaN is the one value unequal to itself. It becomes silence here because clamp would let it
  // through, and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(v * 32767.0f), -32768.0f, 32767.0f));
}

class AlsaSource final : public AudioSource {
 public:
  AlsaSource(std::string name, Pcm pcm, int rate, int wake)
      : name_(std::move(name)),
        pcm_(pcm),
        rate_(rate),
        wake_(wake),
        capacity_(static_cast<std::size_t>(rate) * 2),
        wake_at_(audio_wake_samples(rate)) {
    // Started in the body, when every member that run() uses has been built.
    thread_ = std::thread([this] { run(); });
  }
  ~AlsaSource() override {
    {
      // stop_ changes under the lock so that the thread cannot test it, find it false and then
      // miss the notification before it sleeps.
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    room_.notify_all();
    // The join must come before the handle and the descriptor are closed, since the thread may
    // still be inside a call that uses them.
    thread_.join();
    snd_pcm_drop(pcm_.handle);
    snd_pcm_close(pcm_.handle);
    close(wake_);
  }
  int rate() const override { return rate_; }
  bool live() const override { return true; }
  bool ended() const override { return failed_.load(); }
  int wake_fd() const override { return wake_; }
  bool lost() const override { return failed_.load(); }
  std::uint64_t faults() const override { return failed_.load() ? 1 : 0; }

  std::size_t read(float* out, std::size_t max) override {
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t n = std::min(max, queue_.size());
    std::copy_n(queue_.begin(), n, out);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    // The descriptor is drained only when the queue falls below the wake level, so it stays
    // readable while enough samples wait. With a level of 4800, reading 333 out of 5000 leaves
    // 4667 and clears it. signalled_ ensures that there is something to drain.
    if (queue_.size() < wake_at_ && signalled_) {
      std::uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
      signalled_ = false;
    }
    if (n > 0) room_.notify_all();
    return n;
  }

 private:
  void run() {
    std::vector<std::int16_t> buf(pcm_.period * pcm_.channels);
    snd_pcm_start(pcm_.handle);
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        // A reader that falls behind holds the card back: it then overruns
        // and starts afresh, as when the program was too slow.
        room_.wait(hold, [this] { return stop_ || queue_.size() + pcm_.period <= capacity_; });
        if (stop_) return;
      }
      // The blocking read is made without the lock, so a caller of read() does not wait for the
      // card. got may be less than a full period.
      snd_pcm_sframes_t got = snd_pcm_readi(pcm_.handle, buf.data(), pcm_.period);
      if (got < 0) {
        const int err = snd_pcm_recover(pcm_.handle, static_cast<int>(got), 1);
        if (err >= 0) {
          // Recovery from an overrun leaves the stream prepared but not running, so capture has to
          // be started again.
          snd_pcm_start(pcm_.handle);
          continue;
        }
        pc::device_message("sound card " + name_ + ": capture failed: " + alsa_text(err));
        failed_ = true;
        return;
      }
      std::lock_guard<std::mutex> hold(lock_);
      // Keeps the first channel of each interleaved frame: with 2 channels, frame 3 comes from
      // buf[6].
      for (snd_pcm_sframes_t i = 0; i < got; ++i)
        queue_.push_back(to_float(buf[static_cast<std::size_t>(i) * pcm_.channels]));
      // Written once per crossing of the level. Further periods add nothing until read() has
      // drained the descriptor.
      if (queue_.size() >= wake_at_ && !signalled_) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        signalled_ = true;
      }
    }
  }

  std::string name_;
  Pcm pcm_;
  int rate_;
  int wake_;
  // Two seconds of samples, 96000 at 48000 Hz. The thread stops reading the card when another
  // period would exceed this.
  std::size_t capacity_;
  std::size_t wake_at_;
  std::mutex lock_;
  std::condition_variable room_;
  std::deque<float> queue_;
  bool signalled_ = false;  // the wake descriptor was written and not yet read
  bool stop_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

class AlsaSink final : public AudioSink {
 public:
  AlsaSink(std::string name, Pcm pcm, int rate)
      : name_(std::move(name)), pcm_(pcm), rate_(rate), queue_(pcm.period, 4) {
    thread_ = std::thread([this] { run(); });
  }
  ~AlsaSink() override {
    // The thread does not sleep on a condition, so the flag is enough: it is seen after the
    // current card write or short sleep. Samples still queued at that point are not played.
    stop_ = true;
    thread_.join();
    snd_pcm_drop(pcm_.handle);
    snd_pcm_close(pcm_.handle);
  }
  int rate() const override { return rate_; }
  bool live() const override { return true; }
  void write(const float* samples, std::size_t n) override {
    // After a failure no thread empties the queue, so samples are discarded instead of piling up.
    // The counter goes up by one per call, however many samples the call carried.
    if (!failed_.load())
      queue_.write(samples, n);
    else
      dropped_.fetch_add(1);
  }
  void flush() override {}
  bool failing() const override { return failed_.load(); }
  std::uint64_t failed_writes() const override { return dropped_.load(); }

 private:
  void run() {
    std::vector<float> chunk;
    std::vector<std::int16_t> buf(pcm_.period * pcm_.channels);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t frames = 0;
    while (!stop_.load()) {
      std::size_t n = pcm_.period;
      if (queue_.take(chunk)) {
        n = chunk.size();
        // Repeats each mono sample across its whole frame, so every channel plays the same signal.
        for (std::size_t i = 0; i < n; ++i)
          std::fill_n(buf.begin() + static_cast<std::ptrdiff_t>(i * pcm_.channels), pcm_.channels, to_s16(chunk[i]));
      } else {
        std::fill(buf.begin(), buf.end(), std::int16_t{0});
        // A PCM that does not keep time (ALSA's null device) would have
        // this thread spin: keep it to the host clock.
        const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * rate_;
        // The limit is one card buffer ahead of the clock. At 48000 Hz with a 1920-frame buffer,
        // one second in, the thread sleeps once more than 49920 frames have been accepted, and
        // then for one period, 10000 microseconds if that is 480 frames. Only silence is held back
        // this way; queued samples go straight to the card.
        if (static_cast<double>(frames) > due + static_cast<double>(pcm_.buffer)) {
          std::this_thread::sleep_for(std::chrono::microseconds(1000000 * pcm_.period / static_cast<unsigned>(rate_)));
        }
      }
      const snd_pcm_sframes_t put = snd_pcm_writei(pcm_.handle, buf.data(), n);
      if (put >= 0) {
        frames += static_cast<std::uint64_t>(put);
        continue;
      }
      const int err = snd_pcm_recover(pcm_.handle, static_cast<int>(put), 1);
      if (err < 0) {
        pc::device_message("sound card " + name_ + ": playback failed: " + alsa_text(err));
        failed_ = true;
        queue_.clear();
        return;
      }
    }
  }

  std::string name_;
  Pcm pcm_;
  int rate_;
  PlayQueue queue_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> dropped_{0};  // writes after the card failed
  std::thread thread_;
};

// Runs before the PCM is opened, which also keeps a negative rate from reaching the cast to
// unsigned in pcm_open.
bool valid_rate(int rate, std::string* why) {
  if (rate >= 1000 && rate <= 384000) return true;
  *why = "the rate " + std::to_string(rate) + " Hz is out of range";
  return false;
}

}  // namespace

std::unique_ptr<AudioSource> open_alsa_source(std::string_view pcm, int rate, std::string* error) {
  const std::string name(pcm);
  std::string why;
  Pcm p;
  if (name.empty()) why = "name a PCM, as alsa:default or alsa:plughw:1,0";
  // An empty why means that nothing has failed yet. The chain stops at the first failure, so the
  // message is about that one and no PCM is opened for a bad name or rate.
  if (why.empty() && valid_rate(rate, &why) && pcm_open(name, SND_PCM_STREAM_CAPTURE, rate, &p, &why)) {
    // Non-blocking, so that neither the card thread nor a reader can get stuck on the descriptor
    // while holding the queue lock.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake >= 0) return std::make_unique<AlsaSource>(name, p, rate, wake);
    // No source exists yet to own the handle, so it is closed here.
    snd_pcm_close(p.handle);
    why = "no event descriptor";
  }
  *error = why;
  return nullptr;
}

std::unique_ptr<AudioSink> open_alsa_sink(std::string_view pcm, int rate, std::string* error) {
  const std::string name(pcm);
  std::string why;
  Pcm p;
  if (name.empty()) why = "name a PCM, as alsa:default or alsa:plughw:1,0";
  if (why.empty() && valid_rate(rate, &why) && pcm_open(name, SND_PCM_STREAM_PLAYBACK, rate, &p, &why)) {
    return std::make_unique<AlsaSink>(name, p, rate);
  }
  *error = why;
  return nullptr;
}

}  // namespace radio
