// File audio: WAV through libsndfile (checked against the tests' own WAV
// coder), raw PCM, FIFOs, and broken files that must give a message or
// silence, never a crash.
#include "radio/audio/audio_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "radio/audio/audio_endpoint.h"
#include "radio/ptt/ptt.h"
#include "tests/support/afsk_ref.h"
#include "tests/support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

// Opens sources and sinks on real files and FIFOs and compares what comes through with a known
// sine or with hand-written bytes. Each test runs in a fresh temporary directory, made before it
// and removed after it, and path() places names there. Sources are drained to their end through
// read(), while sink output is checked from the bytes on disk, so a fault shared by reader and
// writer cannot hide. Tests that compare user messages call pc::boot_virtual() before opening the
// endpoint and read pc::device_messages() afterwards.
class AudioFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / ("vek-audio-" + std::to_string(getpid()) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer,
    // which then holds the directory's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write_bytes(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string dir_;
};

// Drains a source in blocks of 333, which do not line up with the sources' own chunks. For 10007
// samples that is 30 full reads and one of 17, which also meets the end. The bound on the loop
// keeps a source that never ends from hanging the test.
std::vector<float> read_all(radio::AudioSource& s) {
  std::vector<float> out;
  float buf[333];
  for (int i = 0; i < 100000 && !s.ended(); ++i) {
    const std::size_t n = s.read(buf, 333);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

afsk_ref::Audio ramp(std::size_t n) {
  afsk_ref::Audio a(n);
  // The peak of 0.9 stays inside full scale, so no sample is clipped on the way through 16 bits.
  for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 0.9);
  return a;
}

TEST_F(AudioFileTest, WavAndRawReadAsWritten) {
  const afsk_ref::Audio a = ramp(10007);
  ASSERT_TRUE(afsk_ref::write_wav(path("a.wav"), a, 22050));
  ASSERT_TRUE(afsk_ref::write_raw(path("a.raw"), a));
  struct Case {
    const char* name;
    int rate_asked, rate;
  };
  // A WAV keeps the rate in its header whatever was asked for; raw data has no rate of its own and
  // takes the one asked for.
  for (const Case& c : {Case{"a.wav", 48000, 22050}, Case{"a.raw", 11025, 11025}}) {
    std::string why;
    auto s = radio::open_audio_source(std::string("file:") + path(c.name), c.rate_asked, &why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->rate(), c.rate) << c.name;
    EXPECT_FALSE(s->live());
    const std::vector<float> got = read_all(*s);
    ASSERT_EQ(got.size(), a.size()) << c.name;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(got[i], a[i], 1.5 / 32768) << c.name << " " << i;
    EXPECT_TRUE(s->ended());
  }
}

// Other formats through libsndfile: a stereo float WAV and an 8-bit
// stereo one give their first channel.
TEST_F(AudioFileTest, FirstChannelOfOtherFormats) {
  const afsk_ref::Audio a = ramp(2000);
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_U8}) {
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 2;
    info.format = format;
    // Both formats use the same name; opening for writing empties what the previous pass left.
    SNDFILE* f = sf_open(path("st.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames;
    for (float x : a) {
      frames.push_back(x);
      frames.push_back(-0.7f);  // the second channel: never heard
    }
    // sf_writef_float counts frames, not floats: 2000 here, for 4000 values.
    ASSERT_EQ(sf_writef_float(f, frames.data(), static_cast<sf_count_t>(a.size())), static_cast<sf_count_t>(a.size()));
    sf_close(f);
    std::string why;
    auto s = radio::open_audio_source("file:" + path("st.wav"), 48000, &why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->rate(), 11025);
    const std::vector<float> got = read_all(*s);
    ASSERT_EQ(got.size(), a.size());
    // An 8-bit sample moves in steps of 1/128, so 1/64 allows two steps; a float file keeps the
    // value itself.
    const double tolerance = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 1.0 / 64 : 1e-6;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(got[i], a[i], tolerance) << format << " " << i;
  }
}

TEST_F(AudioFileTest, BrokenFilesGiveAMessageOrWhatIsThere) {
  const afsk_ref::Audio a = ramp(1000);
  ASSERT_TRUE(afsk_ref::write_wav(path("full.wav"), a, 48000));
  std::ifstream full(path("full.wav"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(full)), std::istreambuf_iterator<char>());
  // The data part is 1001 bytes: 500 whole samples and one byte that never becomes a sample.
  write_bytes("truncated.wav", bytes.substr(0, 44 + 2 * 500 + 1));  // header says 1000, 500.5 are there
  // The cut falls inside the header, but the file still begins with "RIFF", so it is refused
  // instead of being played as raw samples.
  write_bytes("header-only.wav", bytes.substr(0, 30));
  // The length is given because the zero bytes would end a plain C string. The five bytes are the
  // samples 1 and 2 and a lone byte, which is dropped at the end of the file.
  write_bytes("odd.raw", std::string("\x01\x00\x02\x00\x03", 5));
  // A regular file with nothing in it ends at the first read, unlike a FIFO that has no writer
  // yet.
  write_bytes("empty.raw", "");
  fs::create_directory(path("dir"));
  struct Case {
    const char* name;
    long samples;         // -1: refused
    const char* message;  // for refused ones
  };
  const std::vector<Case> cases = {
      {"truncated.wav", 500, ""},
      {"header-only.wav", -1, "not a sound file that can be read"},
      {"odd.raw", 2, ""},
      {"empty.raw", 0, ""},
      {"missing.wav", -1, "No such file or directory"},
      {"dir", -1, "not a file or FIFO"},
  };
  for (const Case& c : cases) {
    std::string why;
    auto s = radio::open_audio_file_source(path(c.name), 48000, &why);
    if (c.samples < 0) {
      EXPECT_FALSE(s) << c.name;
      EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": " << why;
      EXPECT_NE(why.find(c.name), std::string::npos) << "names the file: " << why;
      continue;
    }
    ASSERT_TRUE(s) << c.name << ": " << why;
    EXPECT_EQ(static_cast<long>(read_all(*s).size()), c.samples) << c.name;
  }
}

// A FIFO is read as it comes: nothing yet is not the end; the end comes
// when the writer closes.
TEST_F(AudioFileTest, FifoIsAStream) {
  ASSERT_EQ(mkfifo(path("f").c_str(), 0600), 0);
  std::string why;
  auto s = radio::open_audio_source("file:" + path("f"), 8000, &why);
  ASSERT_TRUE(s) << why;
  EXPECT_GE(s->wake_fd(), 0);
  float buf[16];
  // No writer yet (its program has not started): not the end either.
  EXPECT_EQ(s->read(buf, 16), 0u);
  EXPECT_FALSE(s->ended());
  // A blocking open for writing waits for a reader; the source already holds the reading end, so
  // this returns at once.
  const int w = open(path("f").c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  // With a writer connected but silent, the read reports EAGAIN rather than end of file.
  EXPECT_EQ(s->read(buf, 16), 0u);
  EXPECT_FALSE(s->ended());
  // Low byte first: 0x4000 is 16384, over 32768 gives 0.5, and 0xC000 is -16384. The fifth byte is
  // carried over to the next read.
  const char three[] = {0x00, 0x40, 0x00, static_cast<char>(0xC0), 0x01};  // +0.5, -0.5, half a sample
  ASSERT_EQ(write(w, three, 5), 5);
  EXPECT_EQ(s->read(buf, 16), 2u);
  EXPECT_FLOAT_EQ(buf[0], 0.5f);
  EXPECT_FLOAT_EQ(buf[1], -0.5f);
  const char rest[] = {0x20};  // completes 0x2001
  ASSERT_EQ(write(w, rest, 1), 1);
  EXPECT_EQ(s->read(buf, 16), 1u);
  EXPECT_FLOAT_EQ(buf[0], static_cast<float>(0x2001) / 32768.0f);
  close(w);
  // Data has been heard by now, so a read of zero bytes means that the writer has closed.
  EXPECT_EQ(s->read(buf, 16), 0u);
  EXPECT_TRUE(s->ended());
}

TEST_F(AudioFileTest, SinksWriteWavOrRawReadableAtEveryFlush) {
  const afsk_ref::Audio a = ramp(5000);
  // The upper-case name must give a WAV too, as the ending is compared without regard to case.
  for (const char* name : {"out.wav", "OUT.WAV", "out.raw"}) {
    std::string why;
    auto sink = radio::open_audio_sink(std::string("file:") + path(name), 44100, &why);
    ASSERT_TRUE(sink) << why;
    sink->write(a.data(), 3000);
    // 3000 samples fill neither sink's chunk, so without the flush they would still be in memory.
    sink->flush();
    // Readable while the sink is still open (a program killed now).
    const bool wav = std::string(name) != "out.raw";
    int rate = 0;
    afsk_ref::Audio got;
    if (wav) {
      got = afsk_ref::read_wav(path(name), &rate);
      EXPECT_EQ(rate, 44100) << name;
    } else {
      std::ifstream f(path(name), std::ios::binary);
      const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        got.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) |
                                                                   static_cast<std::uint8_t>(b[i + 1]) << 8)) /
                      32768.0f);
    }
    ASSERT_EQ(got.size(), 3000u) << name;
    // The sink scales by 32767 and the reader divides by 32768, so a value can be off by more than
    // a rounding step: 0.9 is stored as 29490, where 0.9 * 32768 is 29491.2, a difference of 1.2
    // steps.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], a[i], 1.5 / 32768) << name << " " << i;
    sink->write(a.data() + 3000, 2000);
    // The last 2000 samples are only buffered; destroying the sink writes them.
    sink.reset();
    if (wav) {
      EXPECT_EQ(afsk_ref::read_wav(path(name), &rate).size(), 5000u) << name;
    }
  }
}

std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A WAV's "data" chunk: the size its header claims and the bytes after it.
std::pair<std::uint32_t, std::size_t> wav_data(const std::string& bytes) {
  // Little-endian. Each char goes through an unsigned byte, as a negative one would spread its
  // sign over the higher bits; the top byte is widened before the shift so that it cannot overflow
  // an int.
  const auto u32 = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]) |
                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                      static_cast<std::uint8_t>(bytes[i + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 3])) << 24);
  };
  // Skips "RIFF", the size and "WAVE", then steps from chunk to chunk by the 8-byte chunk header
  // and the size it gives. A 16-byte "fmt " chunk at 12 leads to "data" at 36.
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size() && bytes.compare(pos, 4, "data") != 0) pos += 8 + u32(pos + 4);
  if (pos + 8 > bytes.size()) return {0, 0};
  // Counts everything after the chunk's header, so the two numbers agree only when "data" is the
  // last chunk.
  return {u32(pos + 4), bytes.size() - pos - 8};
}

// A trailing odd byte is left out, as it is half a sample.
std::vector<std::int16_t> raw_samples(const std::string& b) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    out.push_back(
        static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) | static_cast<std::uint8_t>(b[i + 1]) << 8));
  return out;
}

// A full disk: told once when writes begin to fail and once when they work
// again, counted; what could not be written is lost, the samples after it
// in their places, and a WAV's header claims only what the file holds.
TEST_F(AudioFileTest, AFullDiskIsToldCountedAndTheFileStaysTrue) {
  struct Case {
    const char* name;
    rlim_t limit;  // bytes; odd: the cut falls inside a sample
  };
  for (const Case& c : {Case{"out.wav", 20000}, Case{"out.raw", 20001}}) {
    SCOPED_TRACE(c.name);
    // Run for each case, since exactly two messages are expected from each.
    pc::boot_virtual();
    const std::string file = path(c.name);
    const afsk_ref::Audio a = ramp(30000);
    std::string why;
    auto sink = radio::open_audio_sink("file:" + file, 48000, &why);
    ASSERT_TRUE(sink) << why;
    std::size_t cut = 0;  // samples before the cut
    {
      FileSizeLimit limit(c.limit);
      // 10000 bytes of samples, below both limits, so the sink must still be healthy.
      sink->write(a.data(), 5000);
      sink->flush();
      EXPECT_FALSE(sink->failing());
      // 40000 bytes more cross either limit. The raw sink already fails in its first 16384-byte
      // chunk, as 10000 + 16384 is beyond 20001.
      sink->write(a.data() + 5000, 20000);
      sink->flush();
      EXPECT_TRUE(sink->failing());
      // Fails again and is counted, but gives no second message, because the sink is already known
      // to be failing.
      sink->write(a.data() + 25000, 2000);
      sink->flush();
      EXPECT_TRUE(sink->failing());
      const std::uint64_t failed = sink->failed_writes();
      // At least one failure for each of the two writes above; the exact number depends on how the
      // samples fall into the sink's chunks.
      EXPECT_GE(failed, 2u);
      const std::string held = file_bytes(file);
      EXPECT_EQ(held.size(), c.limit);
      if (c.name == std::string("out.wav")) {
        const auto [claimed, there] = wav_data(held);
        EXPECT_EQ(claimed, there);
        cut = claimed / 2;
      } else {
        // 20001 bytes are 10000 samples and the low byte of the next. The raw sink keeps that
        // sample's high byte and writes it first once there is room, so 10001 samples come before
        // the gap.
        cut = (c.limit + 1) / 2;  // the sample cut in two is completed
      }
      limit.lift();
      sink->write(a.data() + 27000, 3000);
      sink->flush();
      EXPECT_FALSE(sink->failing());
      EXPECT_EQ(sink->failed_writes(), failed);
    }
    const std::string whole = file_bytes(file);
    const std::vector<std::string> told = pc::device_messages();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "audio output file:" + file + ": cannot write (File too large); what is sent meanwhile is lost");
    EXPECT_EQ(told[1], "audio output file:" + file + ": writing again");
    // What was written before the cut, then the samples written after.
    std::vector<std::int16_t> got;
    if (c.name == std::string("out.wav")) {
      // Closes the file first, so that the header and the data are also checked as closing leaves
      // them.
      sink.reset();
      int rate = 0;
      const afsk_ref::Audio back = afsk_ref::read_wav(file, &rate);
      for (float v : back) got.push_back(static_cast<std::int16_t>(std::lround(v * 32768.0f)));
      const auto [claimed, there] = wav_data(file_bytes(file));
      EXPECT_EQ(claimed, there);
    } else {
      got = raw_samples(whole);
    }
    ASSERT_EQ(got.size(), cut + 3000);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Maps a place in the file to one in the ramp: up to the cut they are the same, and after it
      // the file goes on with sample 27000. For the raw file, index 10001 is sample 27000 and
      // index 10002 is 27001.
      const std::size_t from = i < cut ? i : 27000 + (i - cut);
      // The stored integers were scaled by 32767, so the ramp is scaled the same way, with one
      // step left for rounding.
      ASSERT_NEAR(got[i], a[from] * 32767.0f, 1.0) << i;
    }
  }
}

// A FIFO whose reader went away: the write fails and is told; the signal
// that comes with it does not end the program.
TEST_F(AudioFileTest, AFifoWhoseReaderWentIsTold) {
  pc::boot_virtual();
  const std::string fifo = path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader must come first: the sink opens without blocking and would refuse a FIFO that has
  // no reader.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string why;
  auto sink = radio::open_audio_sink("file:" + fifo, 48000, &why);
  ASSERT_TRUE(sink) << why;
  close(reader);
  const afsk_ref::Audio a = ramp(100);
  // 200 bytes stay in the sink's buffer, so the first real write, and with it the broken pipe,
  // comes in flush().
  sink->write(a.data(), a.size());
  sink->flush();
  EXPECT_TRUE(sink->failing());
  EXPECT_EQ(pc::device_messages(),
            std::vector<std::string>{"audio output file:" + fifo +
                                     ": cannot write (Broken pipe); what is sent meanwhile is lost"});
}

// A file that cannot be read (here one the kernel refuses to read at its
// start) is told, counted, and ends.
TEST_F(AudioFileTest, AFileThatCannotBeReadIsToldAndEnds) {
  pc::boot_virtual();
  std::string why;
  // This opens and counts as a regular file, but nothing is mapped at address 0, so reading there
  // fails. No header can be read either, so it is taken as raw and the failure shows in read().
  auto s = radio::open_audio_source("file:/proc/self/mem", 48000, &why);
  ASSERT_TRUE(s) << why;
  float buf[16];
  EXPECT_EQ(s->read(buf, 16), 0u);
  EXPECT_TRUE(s->ended());
  EXPECT_TRUE(s->lost());
  EXPECT_EQ(s->faults(), 1u);
  EXPECT_EQ(pc::device_messages(),
            std::vector<std::string>{
                "audio input file:/proc/self/mem: cannot read (Input/output error); hearing nothing from now on"});
}

TEST_F(AudioFileTest, UnknownKindsAndBadNamesSaySo) {
  struct Case {
    const char* spec;
    const char* message;
  };
  std::string why;
  // "file:" matches a known kind but leaves an empty path, which the file opener refuses;
  // "pulse:x" matches no kind and is quoted whole in the message.
  for (const Case& c : {Case{"file:", "no file name"}, Case{"pulse:x", "no such audio input \"pulse:x\""}}) {
    EXPECT_FALSE(radio::open_audio_source(c.spec, 48000, &why));
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
  // The directory does not exist, so the file cannot be created, and the message must name the
  // file.
  EXPECT_FALSE(radio::open_audio_sink("file:" + path("no/such/dir/x.wav"), 48000, &why));
  EXPECT_NE(why.find("x.wav"), std::string::npos) << why;
  // "none" is accepted only on its own, not with something after a colon.
  EXPECT_FALSE(radio::open_ptt("none:x", &why));
  EXPECT_TRUE(radio::open_ptt("none", &why));
  EXPECT_FALSE(radio::open_ptt("gpio:4", &why));
  EXPECT_EQ(why.find("PTT is none, rts:DEVICE"), 0u) << why;  // the modem names the setting
}

}  // namespace
