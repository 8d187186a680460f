// A station log whose writes fail (the disk full) and then work again,
// under the whole program on the virtual clock: the user is told once of
// each change on the input line, as the devices' words are, the radio is
// served meanwhile, and what the file held before stays.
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

// A UI frame from BBB1 whose text names it.
std::vector<pc::Clocks> frame(int number, double at) {
  const std::string text = "frame " + std::to_string(number) + "\r";
  return hdlc_ref::encode_burst({ax25_ref::encode(ax25_ref::command("BBB1", "CQ", 0x03, text))}, at_seconds(at));
}

TEST(LogWriteError, ToldOnceWhenWritesFailAndOnceWhenTheyWorkAgain) {
  Program p(program::basic_config() + "log vek.log\n");
  p.write_file("vek.log", "stored before\n");
  radio::TestAir air;
  p.attach(&air);
  const fs::path file = fs::path(p.dir()) / "vek.log";
  int saved = -1;
  p.at(6.0, [&] {  // the disk fills
    const int fd = fd_of(file);
    ASSERT_GE(fd, 0);
    saved = dup(fd);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, fd);
    close(full);
  });
  p.at(16.0, [&] {  // and has room again
    const int fd = fd_of("/dev/full");
    ASSERT_GE(fd, 0);
    dup2(saved, fd);
    close(saved);
  });
  const int frames = 8;  // every 3 s from 2 s
  for (int f = 0; f < frames; ++f) air.play_burst(frame(f, 2.0 + 3.0 * f), 3000, 3000);
  // Row 23 every 50 ms: each text that stood there.
  std::vector<std::string> seen;
  std::function<void(double)> look = [&](double t) {
    const std::string row = Program::row(23);
    if (!row.empty() && (seen.empty() || seen.back() != row)) seen.push_back(row);
    if (row.empty() && !seen.empty() && !seen.back().empty()) seen.push_back("");
    if (t < 26.0) p.at(t + 0.05, [&look, t] { look(t + 0.05); });
  };
  p.at(1.0, [&look] { look(1.0); });
  p.key(27.0, program::alt('x'));
  const Program::Result r = p.run({"-a"}, 40.0);
  EXPECT_EQ(r.end, Program::End::Exit);
  EXPECT_EQ(r.status, 0);

  std::vector<std::string> messages;
  for (const std::string& s : seen)
    if (!s.empty()) messages.push_back(s);
  const std::vector<std::string> expected = {"    Write error on log file vek.log (No space left on device)",
                                             "    Log file vek.log written again"};
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(rx_good, static_cast<std::uint32_t>(frames));
  const std::string text = p.read_file("vek.log");
  EXPECT_EQ(text.rfind("stored before\n", 0), 0u) << text;
  EXPECT_NE(text.find("frame 1"), std::string::npos) << text;  // before the disk filled
  EXPECT_EQ(text.find("frame 2"), std::string::npos) << text;  // lost while full
  EXPECT_NE(text.find("frame 7"), std::string::npos) << text;  // after
  EXPECT_EQ(text.find("error"), std::string::npos) << text;
}

}  // namespace
