// The AFSK modem between audio and the program's own receiver and
// transmitter, against the tests' own Bell 202 coder: frames rendered to
// audio come out of rx_collect unchanged at every rate, re-timed or not;
// frames the program sends come back out of the written audio.
#include "radio/afsk/afsk_modem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "modem/modem_lines.h"
#include "modem/raw_frame.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "radio/audio/audio_endpoint.h"
#include "radio/audio/audio_file.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using hdlc_ref::Bytes;

class AfskModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / ("vek-afsk-" + std::to_string(getpid()) + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    pc::boot_virtual();
    program::start_modules();
  }
  void TearDown() override {
    pc::attach_port_device(nullptr);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Plays the file through the modem into the receiver; every frame
  // collected, in order.
  std::vector<Bytes> receive(const std::string& file, bool retime, int rate = 48000) {
    radio::AfskSettings s;
    s.in = "file:" + file;
    s.rate = rate;
    s.retime = retime;
    std::string why;
    auto modem = radio::AfskModem::open(s, &why);
    EXPECT_TRUE(modem) << why;
    if (!modem) return {};
    pc::attach_port_device(modem.get());
    std::vector<Bytes> got;
    const pc::Clocks end = pc::now() + program::at_seconds(30);
    while (pc::now() < end && !modem->input_done(pc::now())) {
      if (carrier_detect() == 0) {
        pc::stall(pc::kIdleStep);
        continue;
      }
      const int n = rx_collect();
      for (int i = 0; i < n; ++i) {
        const RawFrame* raw = rx_buffer(i);
        got.emplace_back(raw->bytes(), raw->bytes() + raw->length);
      }
      rx_buffers_init();
    }
    pc::attach_port_device(nullptr);
    return got;
  }

  std::string dir_;
};

std::vector<Bytes> some_frames() {
  std::mt19937 rng(42);
  std::vector<Bytes> frames;
  for (int len : {17, 64, 255}) {
    Bytes body(static_cast<std::size_t>(len));
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    frames.push_back(hdlc_ref::with_fcs(body));
  }
  // Runs of ones and flag-like bytes, where stuffing matters.
  frames.push_back(hdlc_ref::with_fcs({0xFF, 0xFF, 0x7E, 0x7E, 0xFE, 0x3F, 0x00, 0x01}));
  return frames;
}

// A live input as a network stream delivers it: 20 ms datagrams, each
// there once its last sample was made plus up to 30 ms of jitter, in
// order; nothing from the stretches the sender leaves out (a squelch-gated
// stream, a sender that starts late).
class StreamedInput final : public radio::AudioSource {
 public:
  StreamedInput(int rate, pc::Clocks start) : rate_(rate), start_(start), block_(static_cast<std::size_t>(rate / 50)) {}
  // The sender's timeline from `start`; silence past its end.
  afsk_ref::Audio audio;
  // Stretches of the timeline not sent, in seconds from `start`.
  std::vector<std::pair<double, double>> gaps;

  std::size_t at(double seconds) const { return static_cast<std::size_t>(seconds * rate_); }
  int rate() const override { return rate_; }
  bool live() const override { return true; }
  bool ended() const override { return false; }
  std::size_t read(float* out, std::size_t max) override {
    const pc::Clocks now = pc::now();
    for (;;) {
      const double made = static_cast<double>((next_ + 1) * block_) / rate_;
      const double jitter = static_cast<double>((next_ * 37) % 31) / 1000.0;
      if (start_ + program::at_seconds(made + jitter) > now) break;
      const std::size_t from = next_ * block_;
      const bool sent = std::none_of(gaps.begin(), gaps.end(),
                                     [&](const auto& g) { return from >= at(g.first) && from < at(g.second); });
      for (std::size_t i = from; sent && i < from + block_; ++i) pending_.push_back(i < audio.size() ? audio[i] : 0.0f);
      ++next_;
    }
    const std::size_t n = std::min(max, pending_.size() - taken_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(taken_), n, out);
    taken_ += n;
    return n;
  }

 private:
  int rate_;
  pc::Clocks start_;
  std::size_t block_;
  std::size_t next_ = 0;  // datagrams delivered
  afsk_ref::Audio pending_;
  std::size_t taken_ = 0;
};

// Every frame the receiver collects until PC time `until`.
std::vector<Bytes> collect_until(pc::Clocks until) {
  std::vector<Bytes> got;
  while (pc::now() < until) {
    if (carrier_detect() == 0) {
      pc::stall(pc::kIdleStep);
      continue;
    }
    const int n = rx_collect();
    for (int i = 0; i < n; ++i) {
      const RawFrame* raw = rx_buffer(i);
      got.emplace_back(raw->bytes(), raw->bytes() + raw->length);
    }
    rx_buffers_init();
  }
  return got;
}

void append(afsk_ref::Audio& to, const afsk_ref::Audio& more) { to.insert(to.end(), more.begin(), more.end()); }

// Queues one frame for the program's transmitter; the frame as it goes
// out, check sequence and all.
Bytes queue_for_sending(Bytes bytes) {
  const Bytes sent = hdlc_ref::with_fcs(bytes);
  bytes.push_back(0);
  bytes.push_back(0);
  auto* raw = static_cast<RawFrame*>(std::malloc(bytes.size() + 2));
  raw->length = static_cast<std::uint16_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), raw->bytes());
  EXPECT_EQ(tx_queue_frame(raw), 1);
  return sent;
}

// A stream that starts late and pauses between frames, for 0.1 to 10 s:
// every frame after a pause is heard, as in a stream that never stopped.
TEST_F(AfskModemTest, APausedStreamLosesNothing) {
  constexpr int kRate = 48000;
  const std::vector<Bytes> frames = some_frames();
  const std::vector<double> pauses = {0.1, 1.3, 10.0};
  const pc::Clocks opened = pc::now();
  auto in = std::make_unique<StreamedInput>(kRate, opened + program::at_seconds(1.5));
  StreamedInput& stream = *in;
  append(stream.audio, afsk_ref::silence(0.1, kRate));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    append(stream.audio, afsk_ref::render(hdlc_ref::burst_bits({frames[i]}, {25, 1, 3}), kRate, 0.5));
    if (i < pauses.size()) {
      const double from = static_cast<double>(stream.audio.size()) / kRate;
      stream.gaps.emplace_back(from, from + pauses[i]);
      append(stream.audio, afsk_ref::silence(pauses[i], kRate));
    }
  }
  const double seconds = 1.5 + static_cast<double>(stream.audio.size()) / kRate + 0.5;
  radio::AfskModem modem(std::move(in), nullptr, nullptr, radio::AfskSettings{});
  pc::attach_port_device(&modem);
  EXPECT_EQ(collect_until(opened + program::at_seconds(seconds)), frames);
  pc::attach_port_device(nullptr);
}

// A FIFO written as a live program writes one (pieces of 83 ms on the
// host's clock, as sox writes them, each up to 30 ms late, nothing while it
// pauses), starting late and pausing 0.1 to 10 s between frames: every
// frame is heard, as in a stream that never stopped. On the host clock,
// where the writer's pace is real.
TEST_F(AfskModemTest, APausedFifoLosesNothing) {
  constexpr int kRate = 22050;
  constexpr std::size_t kBlock = kRate / 12;
  const std::vector<Bytes> frames = some_frames();
  const std::vector<double> pauses = {0.1, 1.3, 10.0};
  afsk_ref::Audio audio = afsk_ref::silence(0.1, kRate);
  std::vector<std::pair<std::size_t, std::size_t>> gaps;  // samples not written
  for (std::size_t i = 0; i < frames.size(); ++i) {
    append(audio, afsk_ref::render(hdlc_ref::burst_bits({frames[i]}, {25, 1, 3}), kRate, 0.5));
    if (i < pauses.size()) {
      const std::size_t from = audio.size();
      append(audio, afsk_ref::silence(pauses[i], kRate));
      gaps.emplace_back(from, audio.size());
    }
  }
  append(audio, afsk_ref::silence(0.2, kRate));
  const std::string fifo = path("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pc::boot_host();
  program::start_modules();
  radio::AfskSettings s;
  s.in = "file:" + fifo;
  s.rate = kRate;
  std::string why;
  auto modem = radio::AfskModem::open(s, &why);
  ASSERT_TRUE(modem) << why;
  const auto opened = std::chrono::steady_clock::now();
  const auto late = std::chrono::milliseconds(1500);
  std::thread writer([&] {
    // The modem may have all the frames and close the FIFO before the
    // trailing silence is written: a broken pipe ends the writer, not the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    for (std::size_t b = 0; b * kBlock < audio.size(); ++b) {
      const auto made = opened + late + std::chrono::microseconds((b + 1) * 1000000 / 12 + (b * 37) % 31 * 1000);
      std::this_thread::sleep_until(made);
      std::string bytes;
      for (std::size_t i = b * kBlock; i < std::min(audio.size(), (b + 1) * kBlock); ++i) {
        if (std::any_of(gaps.begin(), gaps.end(), [&](const auto& g) { return i >= g.first && i < g.second; }))
          continue;
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(audio[i] * 32767.0f)));
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
      }
      if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) break;
    }
    close(fd);
  });
  pc::attach_port_device(modem.get());
  std::vector<Bytes> got;
  const auto until = opened + late + std::chrono::milliseconds(audio.size() * 1000 / kRate + 500);
  while (std::chrono::steady_clock::now() < until && got.size() < frames.size()) {
    if (carrier_detect() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int n = rx_collect();
    for (int i = 0; i < n; ++i) got.emplace_back(rx_buffer(i)->bytes(), rx_buffer(i)->bytes() + rx_buffer(i)->length);
    rx_buffers_init();
  }
  pc::attach_port_device(nullptr);
  modem.reset();
  writer.join();
  EXPECT_EQ(got, frames);
}

// After a long burst of its own the station hears the other's reply, which
// starts 0.2 s after its transmitter is released: every frame of it.
TEST_F(AfskModemTest, TheReplyToALongBurstIsHeardWhole) {
  constexpr int kRate = 44100;
  const pc::Clocks opened = pc::now();
  auto in = std::make_unique<StreamedInput>(kRate, opened);
  StreamedInput& stream = *in;
  radio::AfskSettings s;
  s.rate = kRate;
  s.out = "file:" + path("tx.wav");
  std::string why;
  auto out = radio::open_audio_sink(s.out, kRate, &why);
  ASSERT_TRUE(out) << why;
  radio::AfskModem modem(std::move(in), std::move(out), nullptr, s);
  pc::attach_port_device(&modem);
  pc::stall(program::at_seconds(0.3));
  std::mt19937 rng(5);
  for (int i = 0; i < 3; ++i) {  // about 3.3 s of air
    Bytes body(250);
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    queue_for_sending(body);
  }
  tx_flush();
  const pc::Clocks released = pc::now();
  ASSERT_GT(released - opened, program::at_seconds(3.0));
  const std::vector<Bytes> reply = some_frames();
  stream.audio = afsk_ref::silence(static_cast<double>(released - opened) / pc::kInputClockHz + 0.2, kRate);
  append(stream.audio, afsk_ref::render(hdlc_ref::burst_bits(reply, {25, 2, 3}), kRate, 0.5));
  const double reply_ends = static_cast<double>(stream.audio.size()) / kRate;
  EXPECT_EQ(collect_until(opened + program::at_seconds(reply_ends + 0.5)), reply);
  pc::attach_port_device(nullptr);
}

// What the modem counts of the lines, against frames of the reference
// coder: good frames heard and the level of the last, a frame spoilt on the
// way, frames sent; the counts are its last word when it goes.
TEST_F(AfskModemTest, CountsFramesEachWayAndTheLevelOfTheLastFrame) {
  constexpr int kRate = 44100;
  const std::vector<Bytes> frames = some_frames();
  Bytes spoilt = frames[2];
  spoilt[40] ^= 0x10;
  afsk_ref::Audio audio = afsk_ref::silence(0.2, kRate);
  const std::pair<Bytes, double> heard[] = {{frames[0], 0.5}, {spoilt, 0.5}, {frames[1], 0.125}};
  for (const auto& [frame, peak] : heard) {
    append(audio, afsk_ref::render(hdlc_ref::burst_bits({frame}, {25, 1, 3}), kRate, peak));
    append(audio, afsk_ref::silence(0.3, kRate));
  }
  ASSERT_TRUE(afsk_ref::write_wav(path("rx.wav"), audio, kRate));
  radio::AfskSettings s;
  s.in = "file:" + path("rx.wav");
  s.out = "file:" + path("tx.wav");
  s.rate = kRate;
  std::string why;
  auto modem = radio::AfskModem::open(s, &why);
  ASSERT_TRUE(modem) << why;
  int level = 0;
  EXPECT_FALSE(modem->last_frame_level(&level));
  pc::attach_port_device(modem.get());
  EXPECT_EQ(collect_until(pc::now() + program::at_seconds(static_cast<double>(audio.size()) / kRate + 0.2)),
            (std::vector<Bytes>{frames[0], spoilt, frames[1]}));  // the check is the program's
  ASSERT_TRUE(modem->last_frame_level(&level));
  EXPECT_EQ(level, -18);  // 0.125 of full scale
  EXPECT_FALSE(modem->lost());
  queue_for_sending(frames[0]);
  queue_for_sending(frames[3]);
  tx_flush();
  const radio::AfskModem::Counts c = modem->counts();
  EXPECT_EQ(c.sent, 2u);
  EXPECT_EQ(c.received, 2u);
  EXPECT_EQ(c.dropped, 1u);
  EXPECT_EQ(c.errors, 0u);
  // The file played and died away: nothing more to hear, and the user knows.
  pc::stall(program::at_seconds(1.5));
  carrier_detect();
  EXPECT_TRUE(modem->lost());
  pc::attach_port_device(nullptr);
  modem.reset();
  EXPECT_EQ(pc::device_messages(),
            (std::vector<std::string>{"AFSK modem: the audio input has ended; hearing nothing from now on",
                                      "AFSK modem: frames sent 2, received 2, dropped 1, errors 0"}));
}

// A full disk under out=file: frames whose audio could not be written are
// errors, not sent, and the modem is lost while writes fail.
TEST_F(AfskModemTest, FramesWhoseAudioCouldNotBeWrittenAreErrorsNotSent) {
  radio::AfskSettings s;
  s.out = "file:" + path("tx.wav");
  std::string why;
  auto modem = radio::AfskModem::open(s, &why);
  ASSERT_TRUE(modem) << why;
  pc::attach_port_device(modem.get());
  pc::stall(program::at_seconds(0.5));
  modem->flush_output(pc::now());
  const std::vector<Bytes> frames = some_frames();
  {
    FileSizeLimit limit(fs::file_size(path("tx.wav")) + 1000);
    queue_for_sending(frames[0]);
    queue_for_sending(frames[1]);
    tx_flush();
    EXPECT_EQ(modem->counts().sent, 0u);
    EXPECT_EQ(modem->counts().errors, 3u);  // two frames, and the output's failing
    EXPECT_TRUE(modem->lost());
  }
  queue_for_sending(frames[2]);
  tx_flush();
  EXPECT_EQ(modem->counts().sent, 1u);
  EXPECT_EQ(modem->counts().errors, 3u);
  EXPECT_FALSE(modem->lost());
  pc::attach_port_device(nullptr);
  modem.reset();
  EXPECT_EQ(pc::device_messages(),
            (std::vector<std::string>{"audio output file:" + path("tx.wav") +
                                          ": cannot write (File too large); what is sent meanwhile is lost",
                                      "audio output file:" + path("tx.wav") + ": writing again",
                                      "AFSK modem: frames sent 1, received 0, dropped 0, errors 3"}));
}

TEST_F(AfskModemTest, ReferenceAudioComesOutOfTheReceiverUnchanged) {
  struct Case {
    int rate;
    bool retime;
    double noise;  // RMS, against a tone of 0.5 peak
  };
  const std::vector<Case> cases = {
      {48000, true, 0.0},  {48000, false, 0.0}, {44100, true, 0.02}, {44100, false, 0.02},
      {22050, true, 0.02}, {22050, false, 0.0}, {11025, true, 0.02}, {11025, false, 0.0},
  };
  const std::vector<Bytes> frames = some_frames();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.retime ? " retimed" : " raw"));
    // Each frame a burst of its own, with quiet between.
    afsk_ref::Audio audio = afsk_ref::silence(0.3, c.rate);
    for (const Bytes& f : frames) {
      const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits({f}, {25, 1, 3}), c.rate, 0.5);
      audio.insert(audio.end(), burst.begin(), burst.end());
      const afsk_ref::Audio gap = afsk_ref::silence(0.2, c.rate);
      audio.insert(audio.end(), gap.begin(), gap.end());
    }
    if (c.noise > 0) afsk_ref::add_noise(audio, c.noise, 3);
    const std::string file = path("rx" + std::to_string(c.rate) + ".wav");
    ASSERT_TRUE(afsk_ref::write_wav(file, audio, c.rate));
    pc::boot_virtual();
    program::start_modules();
    EXPECT_EQ(receive(file, c.retime), frames);
  }
}

TEST_F(AfskModemTest, RawFileAtTheGivenRate) {
  const std::vector<Bytes> frames = some_frames();
  afsk_ref::Audio audio = afsk_ref::silence(0.1, 22050);
  const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits(frames, {25, 2, 3}), 22050, 0.4);
  audio.insert(audio.end(), burst.begin(), burst.end());
  ASSERT_TRUE(afsk_ref::write_raw(path("rx.raw"), audio));
  EXPECT_EQ(receive(path("rx.raw"), true, 22050), frames);
}

// A FIFO whose writer delivers far faster than real time, in pieces, and
// then closes: every frame is heard, at the PC clock's pace.
TEST_F(AfskModemTest, FifoFasterThanRealTime) {
  const std::vector<Bytes> frames = some_frames();
  afsk_ref::Audio audio = afsk_ref::silence(0.2, 48000);
  const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits(frames, {25, 2, 3}), 48000, 0.5);
  audio.insert(audio.end(), burst.begin(), burst.end());
  ASSERT_TRUE(afsk_ref::write_raw(path("whole.raw"), audio));
  const std::string fifo = path("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ifstream whole(path("whole.raw"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // Without blocking: should the reader be gone, the writer gives up.
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(10000);
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    for (std::size_t off = 0; off < bytes.size(); off += 3001) {  // odd pieces split samples
      const std::size_t n = std::min<std::size_t>(3001, bytes.size() - off);
      if (write(fd, bytes.data() + off, n) != static_cast<ssize_t>(n)) break;
    }
    close(fd);
  });
  const pc::Clocks start = pc::now();
  EXPECT_EQ(receive(fifo, true, 48000), frames);
  writer.join();
  // Heard on the PC's timeline: no sooner than the audio lasts.
  EXPECT_GE(pc::now() - start, program::at_seconds(static_cast<double>(audio.size()) / 48000));
}

// A channel tilted 6 dB per octave (an FM radio's de-emphasis) still
// slices in the middle: first-order low-pass at 300 Hz.
TEST_F(AfskModemTest, TiltedAudio) {
  const std::vector<Bytes> frames = some_frames();
  for (bool down : {true, false}) {
    SCOPED_TRACE(down ? "de-emphasis" : "pre-emphasis");
    afsk_ref::Audio audio = afsk_ref::silence(0.1, 44100);
    const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits(frames, {25, 2, 3}), 44100, 0.5);
    audio.insert(audio.end(), burst.begin(), burst.end());
    afsk_ref::Audio tilted(audio.size());
    const double dt = 1.0 / 44100;
    if (down) {
      const double rc = 1.0 / (2 * M_PI * 300.0), a = dt / (rc + dt);
      double y = 0;
      for (std::size_t i = 0; i < audio.size(); ++i) tilted[i] = static_cast<float>(4.0 * (y += a * (audio[i] - y)));
    } else {
      const double rc = 1.0 / (2 * M_PI * 3000.0), a = rc / (rc + dt);
      double y = 0, prev = 0;
      for (std::size_t i = 0; i < audio.size(); ++i) {
        y = a * (y + audio[i] - prev);
        prev = audio[i];
        tilted[i] = static_cast<float>(y);
      }
    }
    afsk_ref::add_noise(tilted, 0.01, 9);
    ASSERT_TRUE(afsk_ref::write_wav(path("tilt.wav"), tilted, 44100));
    pc::boot_virtual();
    program::start_modules();
    EXPECT_EQ(receive(path("tilt.wav"), true, 44100), frames);
  }
}

// Noise alone: the receiver is hardly ever entered.
TEST_F(AfskModemTest, NoiseRaisesNoCarrierToSpeakOf) {
  for (double rms : {0.01, 0.1, 0.5}) {
    afsk_ref::Audio noise = afsk_ref::silence(20.0, 48000);
    afsk_ref::add_noise(noise, rms, 17);
    ASSERT_TRUE(afsk_ref::write_wav(path("noise.wav"), noise, 48000));
    pc::boot_virtual();
    radio::AfskSettings s;
    s.in = "file:" + path("noise.wav");
    std::string why;
    auto modem = radio::AfskModem::open(s, &why);
    ASSERT_TRUE(modem) << why;
    pc::attach_port_device(modem.get());
    long on = 0, total = 0;
    while (!modem->input_done(pc::now())) {
      on += carrier_detect();
      ++total;
      pc::stall(pc::kIdleStep);
    }
    pc::attach_port_device(nullptr);
    EXPECT_LT(100.0 * static_cast<double>(on) / static_cast<double>(total), 1.0) << rms;
  }
}

// What the program sends: into a WAV file on the PC's timeline, read back
// by the reference demodulator on the bit grid of the burst.
TEST_F(AfskModemTest, TransmittedFramesComeBackOutOfTheFile) {
  const ax25_ref::Frame beacon = ax25_ref::command("N0CALL", "CQ", 0x03, "vek on the air\r");
  const ax25_ref::Frame sabm = ax25_ref::command("N0CALL", "DB0ABC-5", 0x3F);
  Bytes body = ax25_ref::encode(beacon, false);
  for (int rate : {48000, 44100, 22050, 11025}) {
    SCOPED_TRACE(rate);
    pc::boot_virtual();
    program::start_modules();
    const std::string file = path("tx" + std::to_string(rate) + ".wav");
    radio::AfskSettings s;
    s.out = "file:" + file;
    s.rate = rate;
    s.level = 0.5;
    std::string why;
    auto modem = radio::AfskModem::open(s, &why);
    ASSERT_TRUE(modem) << why;
    pc::attach_port_device(modem.get());
    pc::stall(program::at_seconds(0.25));
    std::vector<Bytes> sent;
    for (const ax25_ref::Frame& f : {beacon, sabm}) {
      Bytes bytes = ax25_ref::encode(f, false);
      sent.push_back(hdlc_ref::with_fcs(bytes));
      bytes.push_back(0);
      bytes.push_back(0);
      auto* raw = static_cast<RawFrame*>(std::malloc(bytes.size() + 2));
      raw->length = static_cast<std::uint16_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), raw->bytes());
      ASSERT_EQ(tx_queue_frame(raw), 1);
    }
    tx_flush();
    pc::stall(program::at_seconds(0.25));
    pc::attach_port_device(nullptr);
    modem.reset();

    int got_rate = 0;
    const afsk_ref::Audio audio = afsk_ref::read_wav(file, &got_rate);
    ASSERT_EQ(got_rate, rate);
    // The burst: from the first sample that is not silence to the last.
    std::size_t first = 0, last = audio.size();
    while (first < audio.size() && audio[first] == 0.0f) ++first;
    while (last > first && audio[last - 1] == 0.0f) --last;
    ASSERT_LT(first, last);
    EXPECT_NEAR(static_cast<double>(first) / rate, 0.25, 0.01);
    // The program's bit: 994 input clocks.
    const double per_bit = rate * hdlc_ref::kGridBitClocks / pc::kInputClockHz;
    const auto bits = static_cast<std::size_t>(static_cast<double>(last - first) / per_bit);
    const hdlc_ref::Deframed d = hdlc_ref::deframe(
        afsk_ref::nrzi_decode(afsk_ref::tone_levels(audio, rate, static_cast<double>(first), bits, per_bit)));
    EXPECT_EQ(d.good_frames(), sent);

    // Phase-continuous: no step between samples bigger than the steepest
    // slope of the higher tone allows.
    const double most = 0.5 * 2 * M_PI * 2200.0 / rate * 1.02 + 1.0 / 32768;
    double worst = 0;
    for (std::size_t i = first + 1; i + 1 < last; ++i)
      worst = std::max(worst, std::fabs(double(audio[i]) - audio[i - 1]));
    EXPECT_LT(worst, most);
    // The opening flags: 1 bits hold the tone for six bit times between
    // two changes. Their middle shows the tone's frequency within 0.1 %.
    const double mark = afsk_ref::tone_hz(audio, rate, first + static_cast<std::size_t>(2 * per_bit),
                                          first + static_cast<std::size_t>(6 * per_bit));
    EXPECT_NEAR(mark, 1200.0, 1.2);
  }
}

}  // namespace
