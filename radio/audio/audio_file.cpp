// File and FIFO audio. libsndfile reads whatever carries a header it knows;
// a file it does not know is taken as raw PCM, except one that claims to
// be a WAV (or AIFF) and is broken: playing its bytes as samples would
// only give noise, so that is refused with libsndfile's reason.
#include "radio/audio/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace radio {
namespace {

std::string errno_text(const std::string& path) { return path + ": " + std::strerror(errno); }

float from_s16le(const std::uint8_t* p) {
  const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  return static_cast<float>(v) / 32768.0f;
}

std::int16_t to_s16(float v) {
  const float scaled = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(scaled);
}

class SndfileSource final : public AudioSource {
 public:
  SndfileSource(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {
    frame_.resize(static_cast<std::size_t>(info.channels) * kChunk);
  }
  ~SndfileSource() override { sf_close(file_); }
  int rate() const override { return info_.samplerate; }
  bool live() const override { return false; }
  std::size_t read(float* out, std::size_t max) override {
    std::size_t done = 0;
    while (done < max && !ended_) {
      const std::size_t want = std::min(max - done, kChunk);
      const sf_count_t got = sf_readf_float(file_, frame_.data(), static_cast<sf_count_t>(want));
      if (got <= 0) {
        ended_ = true;
        break;
      }
      // A float file holds any value, NaN and infinity included; the
      // demodulator is promised full scale, and one NaN would stay in its
      // filters for good.
      for (sf_count_t i = 0; i < got; ++i) {
        const float v = frame_[static_cast<std::size_t>(i * info_.channels)];
        out[done++] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
      }
    }
    return done;
  }
  bool ended() const override { return ended_; }

 private:
  static constexpr std::size_t kChunk = 1024;
  SNDFILE* file_;
  SF_INFO info_;
  std::vector<float> frame_;
  bool ended_ = false;
};

// Raw s16le from a regular file or a FIFO (non-blocking: what has arrived).
class RawSource final : public AudioSource {
 public:
  RawSource(int fd, int rate, bool stream) : fd_(fd), rate_(rate), stream_(stream) {}
  ~RawSource() override { close(fd_); }
  int rate() const override { return rate_; }
  bool live() const override { return false; }
  std::size_t read(float* out, std::size_t max) override {
    std::size_t done = 0;
    while (done < max && !ended_) {
      std::array<std::uint8_t, 4096> bytes{};
      std::size_t room = std::min((max - done) * 2, bytes.size() - pending_);
      std::memcpy(bytes.data(), carry_.data(), pending_);
      const ssize_t n = ::read(fd_, bytes.data() + pending_, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // nothing more yet
      if (n == 0 && stream_ && !heard_) break;                        // no writer yet: not the end
      if (n <= 0) {  // end (or a read error, which ends the stream the same way)
        ended_ = true;
        break;
      }
      heard_ = true;
      const std::size_t have = pending_ + static_cast<std::size_t>(n);
      const std::size_t whole = have / 2;
      for (std::size_t i = 0; i < whole; ++i) out[done++] = from_s16le(&bytes[2 * i]);
      // An odd byte waits for its partner.
      pending_ = have - whole * 2;
      if (pending_ != 0) carry_[0] = bytes[have - 1];
    }
    return done;
  }
  bool ended() const override { return ended_; }
  int wake_fd() const override { return stream_ && !ended_ ? fd_ : -1; }

 private:
  int fd_;
  int rate_;
  bool stream_;
  bool ended_ = false;
  bool heard_ = false;  // a FIFO's writer has delivered: its closing is the end
  std::size_t pending_ = 0;
  std::array<std::uint8_t, 1> carry_{};
};

class WavSink final : public AudioSink {
 public:
  WavSink(SNDFILE* file, int rate) : file_(file), rate_(rate) {}
  ~WavSink() override {
    push();
    sf_close(file_);
  }
  int rate() const override { return rate_; }
  bool live() const override { return false; }
  void write(const float* samples, std::size_t n) override {
    buffer_.reserve(kChunk);
    for (std::size_t i = 0; i < n; ++i) {
      buffer_.push_back(to_s16(samples[i]));
      if (buffer_.size() == kChunk) push();
    }
  }
  void flush() override {
    push();
    sf_write_sync(file_);
  }

 private:
  static constexpr std::size_t kChunk = 8192;
  void push() {
    if (buffer_.empty()) return;
    sf_write_short(file_, buffer_.data(), static_cast<sf_count_t>(buffer_.size()));
    buffer_.clear();
  }
  SNDFILE* file_;
  int rate_;
  std::vector<std::int16_t> buffer_;
};

class RawSink final : public AudioSink {
 public:
  RawSink(int fd, int rate) : fd_(fd), rate_(rate) {}
  ~RawSink() override {
    flush();
    close(fd_);
  }
  int rate() const override { return rate_; }
  bool live() const override { return false; }
  void write(const float* samples, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(to_s16(samples[i]));
      buffer_.push_back(static_cast<std::uint8_t>(v & 0xFF));
      buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
      if (buffer_.size() >= kChunk) flush();
    }
  }
  void flush() override {
    std::size_t off = 0;
    while (off < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + off, buffer_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a full disk or a closed FIFO: the rest is lost
      off += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 16384;
  int fd_;
  int rate_;
  std::vector<std::uint8_t> buffer_;
};

bool ends_with_wav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".wav";
}

bool looks_like_header(int fd) {
  std::array<char, 4> magic{};
  const ssize_t n = pread(fd, magic.data(), magic.size(), 0);
  if (n != 4) return false;
  const std::string m(magic.data(), 4);
  return m == "RIFF" || m == "RIFX" || m == "RF64" || m == "FORM";
}

}  // namespace

std::unique_ptr<AudioSource> open_audio_file_source(const std::string& path, int rate, std::string* error) {
  if (path.empty()) {
    *error = "no file name given";
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno_text(path);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *error = errno_text(path);
    close(fd);
    return nullptr;
  }
  if (S_ISFIFO(st.st_mode)) return std::make_unique<RawSource>(fd, rate, true);
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a file or FIFO";
    close(fd);
    return nullptr;
  }
  // Regular files are read as they are: no need for non-blocking reads.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SF_INFO info{};
  // libsndfile may close a descriptor it fails on, so it opens the file
  // itself; ours stays for reading the file raw.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file != nullptr) {
    close(fd);
    if (info.channels < 1 || info.samplerate < 1) {
      sf_close(file);
      *error = path + ": no audio channels in the file";
      return nullptr;
    }
    return std::make_unique<SndfileSource>(file, info);
  }
  if (looks_like_header(fd)) {
    *error = path + ": not a sound file that can be read (" + sf_strerror(nullptr) + ")";
    close(fd);
    return nullptr;
  }
  lseek(fd, 0, SEEK_SET);
  return std::make_unique<RawSource>(fd, rate, false);
}

std::unique_ptr<AudioSink> open_audio_file_sink(const std::string& path, int rate, std::string* error) {
  if (path.empty()) {
    *error = "no file name given";
    return nullptr;
  }
  if (rate < 1000 || rate > 384000) {
    *error = "a sample rate of " + std::to_string(rate) + " Hz cannot be written";
    return nullptr;
  }
  if (ends_with_wav(path)) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
      *error = path + ": " + sf_strerror(nullptr);
      return nullptr;
    }
    // The header follows every write: a program ended by any means leaves
    // a file that plays to its last written sample.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::make_unique<WavSink>(file, rate);
  }
  // O_NONBLOCK only for the open: a FIFO without a reader is an error now
  // rather than a program that hangs at start-up.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    *error = errno == ENXIO ? path + ": a FIFO with no reader" : errno_text(path);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<RawSink>(fd, rate);
}

}  // namespace radio
