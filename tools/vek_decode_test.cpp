// vek-decode as a user runs it: recordings made by the tests' own Bell 202
// coder (and by Direwolf's gen_packets when it is installed), decoded into
// monitor lines with glyphs for every byte that is not printable.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/afsk_ref.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"

namespace {

namespace fs = std::filesystem;

// Builds AX.25 frames, renders them as AFSK audio, writes that to a recording in a directory of
// the test's own and runs the vek-decode binary on it through the shell. What comes back is an
// exit status and one string holding all the output. The checks search that string for whole
// pieces of expected text, because level lines and counts stand between the frames. Line breaks
// inside the searched text matter: they pin where a line starts and ends.
struct Outcome {
  int status;
  std::string out;
};

// The arguments pass through a shell unquoted, so a path with a blank would split in two. Standard
// error is folded into the same pipe, which lets the tests look for error messages in out. A
// status of -1 means there was no exit code: popen failed or the process did not exit normally.
Outcome run(const std::string& args) {
  const std::string cmd = std::string(VEK_BINARY_DIR) + "/vek-decode " + args + " 2>&1";
  Outcome r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the child, so it comes after the read loop has reached end of file; a child
  // still blocked on a full pipe could not finish normally.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class VekDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / ("vek-decode-test-" + std::to_string(getpid()) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in place, so the string must be writable and
    // dir_ is copied from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

hdlc_ref::Bytes frame_bytes(const ax25_ref::Frame& f) { return ax25_ref::encode(f, true); }

TEST_F(VekDecodeTest, MonitorLinesGlyphsAndCounts) {
  ax25_ref::Frame ui = ax25_ref::command("DL1ABC-7", "APRS", 0x03, "");
  ui.info = {'h', 'i', 0x1B, '[', '2', 'J', 0x07, 0xE9, 0x00, '\r', 'x'};
  // Control byte 0x3F is SABM (0x2F) with the poll bit 0x10 set, hence the (P) expected below.
  const ax25_ref::Frame sabm = ax25_ref::command("G4XYZ", "N0CALL-1", 0x3F);
  afsk_ref::Audio audio = afsk_ref::silence(0.2, 44100);
  for (const auto& f : {frame_bytes(ui), frame_bytes(sabm)}) {
    const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits({f}, {30, 1, 3}), 44100, 0.25);
    audio.insert(audio.end(), burst.begin(), burst.end());
    const afsk_ref::Audio gap = afsk_ref::silence(0.3, 44100);
    audio.insert(audio.end(), gap.begin(), gap.end());
  }
  // Added once the whole recording is put together, so the silences carry noise as well as the
  // bursts.
  afsk_ref::add_noise(audio, 0.005, 1);
  const std::string wav = dir_ + "/two.wav";
  ASSERT_TRUE(afsk_ref::write_wav(wav, audio, 44100));

  // One recording, decoded with the default settings and with retime=off; both must give the same
  // text and count.
  for (const char* settings : {"", "retime=off "}) {
    const Outcome r = run(std::string(settings) + wav);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string expected_text =
        "DL1ABC-7>APRS  <UI (Text)>:\n"
        "hi\xE2\x86\x90[2J\xE2\x80\xA2\xCE\x98 \n"  // ESC, BEL, 0xE9, NUL as their glyphs; CR a line end
        "x\n";
    EXPECT_NE(r.out.find(expected_text), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nG4XYZ>N0CALL-1  <SABM (P)>\n"), std::string::npos) << r.out;
    // A tone of 0.25 peak: -15.1 dBFS RMS, -12 dBFS peak (noise adds a little).
    EXPECT_NE(r.out.find("audio level -15."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2 frames decoded from " + wav + "\n"), std::string::npos) << r.out;
    // The cast keeps the UTF-8 bytes of the glyphs, all 0x80 or above, from counting as negative
    // where char is signed.
    for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
}

TEST_F(VekDecodeTest, EachFileCountedAndBadOnesNamed) {
  const std::string empty = dir_ + "/empty.raw", missing = dir_ + "/missing.wav";
  ASSERT_TRUE(afsk_ref::write_raw(empty, afsk_ref::silence(0.5, 22050)));
  // The missing file comes first, so the count for the second shows that the run goes on after a
  // failure, which then still decides the exit status.
  const Outcome r = run("rate=22050 " + missing + " " + empty);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(missing + ": No such file or directory"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 frames decoded from " + empty), std::string::npos) << r.out;
  // Status 2 is for a command line that cannot be used, a bad value or no arguments; status 1
  // above is for a file that failed.
  const Outcome bad = run("rate=fast " + empty);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("rate=fast"), std::string::npos) << bad.out;
  EXPECT_EQ(run("").status, 2);
}

// Frames back to back in one burst, info fields a whole number of window
// lines long among them: each frame's text ends its own line, and the
// level follows each frame.
TEST_F(VekDecodeTest, EachFrameItsOwnLinesAndLevel) {
  std::vector<hdlc_ref::Bytes> frames;
  std::vector<std::string> infos = {std::string(80, 'a'), std::string(160, 'b'), "short"};
  for (const std::string& info : infos) {
    ax25_ref::Frame ui = ax25_ref::command("DL1ABC", "APRS", 0x03, "");
    ui.info.assign(info.begin(), info.end());
    frames.push_back(frame_bytes(ui));
  }
  afsk_ref::Audio audio = afsk_ref::silence(0.2, 22050);
  const afsk_ref::Audio burst = afsk_ref::render(hdlc_ref::burst_bits(frames, {30, 2, 3}), 22050, 0.25);
  audio.insert(audio.end(), burst.begin(), burst.end());
  const afsk_ref::Audio gap = afsk_ref::silence(0.3, 22050);
  audio.insert(audio.end(), gap.begin(), gap.end());
  const std::string wav = dir_ + "/burst.wav";
  ASSERT_TRUE(afsk_ref::write_wav(wav, audio, 22050));
  const Outcome r = run(wav);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string level = "  audio level -15.";
  for (const std::string& info : infos) {
    // A line end added after a full line of 80 would leave an empty line before the level, and
    // this search would fail.
    const std::size_t at = r.out.find("DL1ABC>APRS  <UI (Text)>:\n" + info + "\n" + level);
    EXPECT_NE(at, std::string::npos) << info << "\n" << r.out;
  }
  // Counting all level lines catches a surplus one, which the searches above would pass over.
  std::size_t levels = 0;
  for (std::size_t at = r.out.find(level); at != std::string::npos; at = r.out.find(level, at + 1)) ++levels;
  EXPECT_EQ(levels, infos.size()) << r.out;
  EXPECT_NE(r.out.find("\n3 frames decoded from " + wav + "\n"), std::string::npos) << r.out;
}

// Direwolf's own test audio, when Direwolf is installed (dev.sh installs it).
TEST_F(VekDecodeTest, DirewolfGenPackets) {
  if (system("command -v gen_packets >/dev/null 2>&1") != 0) GTEST_SKIP() << "gen_packets is not installed";
  for (int rate : {44100, 11025}) {
    const std::string wav = dir_ + "/gen" + std::to_string(rate) + ".wav";
    ASSERT_EQ(system(("gen_packets -r " + std::to_string(rate) + " -o " + wav + " >/dev/null 2>&1").c_str()), 0);
    const Outcome r = run(wav);
    // Its built-in message, four times.
    EXPECT_NE(r.out.find("WB2OSZ-15>TEST  <UI (Text)>:\n,The quick brown fox jumps over the lazy dog!  4 of 4\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4 frames decoded from " + wav), std::string::npos) << r.out;
  }
}

}  // namespace
