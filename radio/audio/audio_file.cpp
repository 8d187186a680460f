// File and FIFO audio. libsndfile reads whatever carries a header it knows;
// a file it does not know is taken as raw PCM, except one that claims to
// be a WAV (or AIFF) and is broken: playing its bytes as samples would
// only give noise, so that is refused with libsndfile's reason.
#include "radio/audio/audio_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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

#include "pc/port_device.h"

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
  SndfileSource(SNDFILE* file, const SF_INFO& info, std::string name)
      : file_(file), info_(info), name_(std::move(name)) {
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
        if (sf_error(file_) != SF_ERR_NO_ERROR) {
          ++faults_;
          pc::device_message("audio input " + name_ + ": cannot read (" + sf_strerror(file_) +
                             "); hearing nothing from now on");
        }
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
  bool lost() const override { return faults_ > 0; }
  std::uint64_t faults() const override { return faults_; }

 private:
  static constexpr std::size_t kChunk = 1024;
  SNDFILE* file_;
  SF_INFO info_;
  std::string name_;
  std::vector<float> frame_;
  bool ended_ = false;
  std::uint64_t faults_ = 0;
};

// Raw s16le from a regular file or a FIFO (non-blocking: what has arrived).
class RawSource final : public AudioSource {
 public:
  RawSource(int fd, int rate, bool stream, std::string name)
      : fd_(fd), rate_(rate), stream_(stream), name_(std::move(name)) {}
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
      if (n < 0) {
        // A file that cannot be read gives nothing more: it ends, told.
        ++faults_;
        pc::device_message("audio input " + name_ + ": cannot read (" + std::strerror(errno) +
                           "); hearing nothing from now on");
      }
      if (n <= 0) {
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
  bool lost() const override { return faults_ > 0; }
  std::uint64_t faults() const override { return faults_; }

 private:
  int fd_;
  int rate_;
  bool stream_;
  std::string name_;
  std::uint64_t faults_ = 0;
  bool ended_ = false;
  bool heard_ = false;  // a FIFO's writer has delivered: its closing is the end
  std::size_t pending_ = 0;
  std::array<std::uint8_t, 1> carry_{};
};

// Tells the user once when writes begin to fail and once when they work
// again; counts the failed or short writes.
class WriteHealth {
 public:
  explicit WriteHealth(std::string name) : name_(std::move(name)) {}
  void failed(const std::string& why) {
    ++failed_writes_;
    if (failing_) return;
    failing_ = true;
    pc::device_message("audio output " + name_ + ": cannot write (" + why + "); what is sent meanwhile is lost");
  }
  void worked() {
    if (!failing_) return;
    failing_ = false;
    pc::device_message("audio output " + name_ + ": writing again");
  }
  bool failing() const { return failing_; }
  std::uint64_t failed_writes() const { return failed_writes_; }

 private:
  std::string name_;
  bool failing_ = false;
  std::uint64_t failed_writes_ = 0;
};

class WavSink final : public AudioSink {
 public:
  WavSink(SNDFILE* file, int rate, std::string name) : file_(file), rate_(rate), health_(std::move(name)) {}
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
  bool failing() const override { return health_.failing(); }
  std::uint64_t failed_writes() const override { return health_.failed_writes(); }

 private:
  static constexpr std::size_t kChunk = 8192;
  void push() {
    if (buffer_.empty()) return;
    const auto want = static_cast<sf_count_t>(buffer_.size());
    errno = 0;
    const sf_count_t put = sf_write_short(file_, buffer_.data(), want);
    buffer_.clear();
    frames_ += put > 0 ? put : 0;
    if (put == want) return health_.worked();
    health_.failed(errno != 0 ? std::strerror(errno) : sf_strerror(file_));
    // After a failed write libsndfile leaves its place at the header it
    // has just brought up to date (which then claims what the file holds)
    // and would write the next samples over the first: back to the end of
    // what was written, a sample cut in two included.
    sf_seek(file_, frames_, SEEK_SET);
  }
  SNDFILE* file_;
  int rate_;
  WriteHealth health_;
  sf_count_t frames_ = 0;  // written
  std::vector<std::int16_t> buffer_;
};

// A FIFO whose reader went away fails the write with EPIPE; the signal that
// comes with it would end the program. It is held back for this thread and
// taken, whatever else the program does with the signal.
ssize_t write_no_sigpipe(int fd, const void* data, std::size_t n) {
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  const ssize_t put = ::write(fd, data, n);
  const int err = errno;
  if (put < 0 && err == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return put;
}

class RawSink final : public AudioSink {
 public:
  RawSink(int fd, int rate, std::string name) : fd_(fd), rate_(rate), health_(std::move(name)) {}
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
    if (buffer_.empty()) return;
    std::size_t off = 0;
    while (off < buffer_.size()) {
      const ssize_t n = write_no_sigpipe(fd_, buffer_.data() + off, buffer_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        health_.failed(n < 0 ? std::strerror(errno) : "nothing written");
        break;
      }
      off += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    const bool whole = off == buffer_.size();
    // The rest is lost, but a sample cut in two by a short write is
    // completed first next time, so that every later sample keeps its place.
    if (!whole && written_ % 2 != 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(off));
      buffer_.resize(1);
    } else {
      buffer_.clear();
    }
    if (whole) health_.worked();
  }
  bool failing() const override { return health_.failing(); }
  std::uint64_t failed_writes() const override { return health_.failed_writes(); }

 private:
  static constexpr std::size_t kChunk = 16384;
  int fd_;
  int rate_;
  WriteHealth health_;
  std::uint64_t written_ = 0;  // bytes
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
  if (S_ISFIFO(st.st_mode)) return std::make_unique<RawSource>(fd, rate, true, "file:" + path);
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
    return std::make_unique<SndfileSource>(file, info, "file:" + path);
  }
  if (looks_like_header(fd)) {
    *error = path + ": not a sound file that can be read (" + sf_strerror(nullptr) + ")";
    close(fd);
    return nullptr;
  }
  lseek(fd, 0, SEEK_SET);
  return std::make_unique<RawSource>(fd, rate, false, "file:" + path);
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
    return std::make_unique<WavSink>(file, rate, "file:" + path);
  }
  // O_NONBLOCK only for the open: a FIFO without a reader is an error now
  // rather than a program that hangs at start-up.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    *error = errno == ENXIO ? path + ": a FIFO with no reader" : errno_text(path);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<RawSink>(fd, rate, "file:" + path);
}

}  // namespace radio
