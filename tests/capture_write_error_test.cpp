// A capture file whose writes fail (the disk full) and then work again,
// under the whole program on the virtual clock: the user is told once of
// each change on the input line, the radio is served meanwhile, and the
// messages themselves never reach the file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modem/rx.h"
#include "radio/sim/test_air.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using program::at_seconds;
using program::Program;

// The descriptor this process holds open on the file, or -1.
int fd_of(const fs::path& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target == file) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// One burst of UI frames from BBB1 whose text names the burst.
std::vector<pc::Clocks> burst(int number, double at) {
  std::vector<hdlc_ref::Bytes> frames;
  for (int i = 0; i < 3; ++i) {
    const std::string text = "burst " + std::to_string(number) + " frame " + std::to_string(i) + " " +
                             std::string(150, static_cast<char>('a' + number)) + "\r";
    frames.push_back(ax25_ref::encode(ax25_ref::command("BBB1", "CQ", 0x03, text)));
  }
  return hdlc_ref::encode_burst(frames, at_seconds(at));
}

TEST(CaptureWriteError, ToldOnceWhenWritesFailAndOnceWhenTheyWorkAgain) {
  Program p(program::basic_config() + "capture 512\n");
  radio::TestAir air;
  p.attach(&air);
  p.key(1.0, program::alt('l'));
  p.type(1.5, "cap.txt\r");
  const fs::path file = fs::path(p.dir()) / "CAP.TXT";
  int saved = -1;
  p.at(9.5, [&] {  // the disk fills
    const int fd = fd_of(file);
    ASSERT_GE(fd, 0);
    saved = dup(fd);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, fd);
    close(full);
  });
  p.at(27.0, [&] {  // and has room again
    const int fd = fd_of("/dev/full");
    ASSERT_GE(fd, 0);
    dup2(saved, fd);
    close(saved);
  });
  const int bursts = 8;  // of about 4.5 s, every 6 s
  for (int b = 0; b < bursts; ++b) air.play_burst(burst(b, 4.0 + 6.0 * b), 3000, 3000);
  // Row 23 every 50 ms: each text that stood there, with when it came.
  struct Seen {
    std::string text;
    double at;
  };
  std::vector<Seen> seen;
  std::function<void(double)> look = [&](double t) {
    const std::string row = Program::row(23);
    if (!row.empty() && (seen.empty() || seen.back().text != row)) seen.push_back({row, t});
    if (row.empty() && !seen.empty() && !seen.back().text.empty()) seen.push_back({"", t});
    if (t < 55.0) p.at(t + 0.05, [&look, t] { look(t + 0.05); });
  };
  p.at(2.5, [&look] { look(2.5); });
  p.key(56.0, program::alt('l'));  // closed, with its message
  p.key(59.0, program::alt('x'));
  const Program::Result r = p.run({"-a"}, 70.0);
  EXPECT_EQ(r.end, Program::End::Exit);

  std::vector<std::string> messages;
  for (const Seen& s : seen)
    if (!s.text.empty()) messages.push_back(s.text);
  const std::vector<std::string> expected = {"    Write error on CAP.TXT", "    Capture file CAP.TXT written again"};
  EXPECT_EQ(messages, expected);
  // Every frame was received while the messages stood.
  EXPECT_EQ(rx_good, static_cast<std::uint32_t>(3 * bursts));
  const std::string text = p.read_file("CAP.TXT");
  EXPECT_EQ(text.find("Write error"), std::string::npos);
  EXPECT_EQ(text.find("written again"), std::string::npos);
  EXPECT_NE(text.find("burst 0 frame 0"), std::string::npos);  // before the disk filled
  EXPECT_EQ(text.find("burst 2 frame 0"), std::string::npos);  // lost while full
  EXPECT_NE(text.find("burst 7 frame 2"), std::string::npos);  // after, up to the close
}

}  // namespace
