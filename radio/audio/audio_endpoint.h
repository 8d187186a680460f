// Where the sound-card modem's audio comes from and goes to: a sound card
// (ALSA), a UDP port, a file or FIFO.
//
//   std::string why;
//   auto in = radio::open_audio_source("udp:7355", 48000, &why);
//   auto out = radio::open_audio_sink("file:sent.wav", 48000, &why);
//
// Samples are mono floats, full scale -1..1, at the rate asked for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace radio {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual int rate() const = 0;
  // A live source (sound card, UDP) delivers samples as the host clock
  // passes; a file or FIFO is played at the PC clock's pace, however fast
  // it can be read.
  virtual bool live() const = 0;
  // Moves up to `max` samples that have arrived into `out` without
  // blocking; returns how many (0: none waiting now).
  virtual std::size_t read(float* out, std::size_t max) = 0;
  // The file or stream has ended: silence follows.
  virtual bool ended() const = 0;
  // Readable when samples arrive (host clock). -1: none.
  virtual int wake_fd() const { return -1; }
  // Cannot be read now (a receive that failed, a card gone). The endpoint
  // tells the user through device_message when it is lost and when it is
  // back; a file or FIFO that fails to read is told and ends.
  virtual bool lost() const { return false; }
  // Times it was lost or failed to read.
  virtual std::uint64_t faults() const { return 0; }
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual int rate() const = 0;
  virtual bool live() const = 0;
  // The next n samples of the station's timeline, in order.
  virtual void write(const float* samples, std::size_t n) = 0;
  // What was written is complete and readable (a WAV header up to date).
  virtual void flush() = 0;
  // The last write failed or was short (a full disk, a card gone). Told
  // through device_message once when writes begin to fail and once when
  // they work again.
  virtual bool failing() const { return false; }
  // Writes that failed or were short, so far (samples not written).
  virtual std::uint64_t failed_writes() const { return 0; }
};

// "alsa:PCM", "udp:PORT", "file:PATH". nullptr with the reason in *error.
std::unique_ptr<AudioSource> open_audio_source(std::string_view spec, int rate, std::string* error);
// "alsa:PCM", "udp:HOST:PORT", "file:PATH" (WAV when the name ends in
// ".wav", else raw 16-bit signed little-endian).
std::unique_ptr<AudioSink> open_audio_sink(std::string_view spec, int rate, std::string* error);

}  // namespace radio
