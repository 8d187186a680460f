// vek on the AFSK modem against the Direwolf daemon, live: vek sends its
// audio to Direwolf's UDP input and hears Direwolf's output through a
// FIFO. Direwolf decodes vek's beacon, transmits a frame given to its KISS
// port, and connects to vek for a client of its AGW port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/agw_client.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/direwolf.h"
#include "tests/support/station.h"

namespace {

const std::string kTag = std::to_string(getpid());

// Direwolf at 48000 Hz and a vek on its audio, both ready.
class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!direwolf::installed()) GTEST_SKIP() << direwolf::kBinary << " is not installed (dev.sh installs it)";
    dw_ = std::make_unique<direwolf::Daemon>(48000);
    ASSERT_TRUE(dw_->started()) << "Direwolf did not start:\n" << dw_->log();
    vek_ = std::make_unique<station::Station>(air_,
                                              "mycall VEK1\n"
                                              "btext vek beacon " +
                                                  kTag +
                                                  "\n"
                                                  "ctext Welcome to VEK1\n"
                                                  "clockskew 1\n",
                                              std::vector<std::pair<std::string, std::string>>{},
                                              std::vector<std::string>{"VEK_MODEM=" + dw_->vek_modem()});
    ASSERT_NE(vek_->wait_for_screen(" VEK 1.1e| VEK1", 20), "") << vek_->err();
  }
  void TearDown() override {
    if (HasFailure() && vek_ && dw_) {
      std::cerr << "vek's screen:\n"
                << vek_->screen() << "\nvek's standard error:\n"
                << vek_->err() << "\nDirewolf's log:\n"
                << dw_->log();
    }
    vek_.reset();
    dw_.reset();
  }

  station::Channel air_{"direwolf"};  // unused: vek is on the AFSK modem
  std::unique_ptr<direwolf::Daemon> dw_;
  std::unique_ptr<station::Station> vek_;
};

// A received frame's line in Direwolf's log: "[0.4] SRC>DST:info", with
// each byte that is not printable shown as <0xNN>.
bool heard_line(const std::string& line, const std::string& frame) {
  const std::size_t close = line.find("] ");
  return !line.empty() && line[0] == '[' && close != std::string::npos && line.substr(close + 2) == frame;
}

TEST_F(Live, DirewolfDecodesTheBeaconExactly) {
  vek_->keys(
      "\x1b"
      "b");  // ALT-B
  const std::string want = "VEK1>CQ:vek beacon " + kTag + "<0x0a>";
  const std::string line = dw_->wait_for_line([&](const std::string& l) { return heard_line(l, want); }, 30);
  EXPECT_NE(line, "") << "no line ending in " << want;
}

std::vector<std::uint8_t> kiss_frame(const std::vector<std::uint8_t>& ax25) {
  std::vector<std::uint8_t> k = {0xC0, 0x00};
  for (std::uint8_t b : ax25) {
    if (b == 0xC0)
      k.insert(k.end(), {0xDB, 0xDC});
    else if (b == 0xDB)
      k.insert(k.end(), {0xDB, 0xDD});
    else
      k.push_back(b);
  }
  k.push_back(0xC0);
  return k;
}

TEST_F(Live, AFrameSentThroughDirewolfsKissPortReachesTheMonitorExactly) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(dw_->kiss_port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // 0xC0 and 0xDB in the info travel escaped over KISS.
  const std::string info = "kiss to vek " + kTag + " \xC0\xDB!\r";
  const std::vector<std::uint8_t> k = kiss_frame(ax25_ref::encode(ax25_ref::command("DWK1", "CQ", 0x03, info), false));
  ASSERT_EQ(send(fd, k.data(), k.size(), MSG_NOSIGNAL), static_cast<ssize_t>(k.size()));
  const std::string text = "kiss to vek " + kTag + " \u2514\u2588!";  // 0xC0 and 0xDB as their glyphs
  const std::string screen = vek_->wait_for_screen(
      [&](const std::string& s) {
        const std::vector<std::string> lines = station::screen_lines(s);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
          if (lines[i] == "DWK1>CQ  <UI (Text)>:" && lines[i + 1] == text) return true;
        return false;
      },
      40);
  close(fd);
  EXPECT_NE(screen, "") << "the header line and then \"" << text << "\" on vek's screen";
}

// Row 24 of a screen.
std::string status_line(const std::string& screen) {
  const std::vector<std::string> lines = station::screen_lines(screen);
  return lines.size() >= 24 ? lines[23] : "";
}

TEST_F(Live, AnAgwClientOfDirewolfConnectsTalksAsksTheVersionAndLeaves) {
  agw::Client client;
  ASSERT_TRUE(client.open(dw_->agw_port()));
  ASSERT_TRUE(client.send({'X', "DWA1", "", ""}));
  agw::Frame f;
  ASSERT_TRUE(client.wait_for([](const agw::Frame& r) { return r.kind == 'X'; }, 10, &f));
  ASSERT_EQ(f.data, std::string(1, '\x01')) << "the call was not registered";

  auto data_from_vek = [](const std::string& text) {
    return [text](const agw::Frame& r) { return r.kind == 'D' && r.from == "VEK1" && r.data == text; };
  };

  // Connect: vek's status line and its announcement, and the connect text.
  ASSERT_TRUE(client.send({'C', "DWA1", "VEK1", ""}));
  EXPECT_TRUE(client.wait_for([](const agw::Frame& r) { return r.kind == 'C'; }, 60, &f)) << "no connection";
  EXPECT_NE(f.data.find("CONNECTED"), std::string::npos) << f.data;
  // (The screen dump drops the blanks at the ends of rows.)
  std::string screen = vek_->wait_for_screen("***** CONNECTED to DWA1\n", 20);
  EXPECT_NE(screen, "") << "no announcement of the connection";
  EXPECT_EQ(status_line(screen).substr(0, 23), " VEK 1.1e| VEK1 == DWA1") << status_line(screen);
  EXPECT_TRUE(client.wait_for(data_from_vek("Welcome to VEK1\r"), 30)) << "no connect text";

  // Text both ways.
  ASSERT_TRUE(client.send({'D', "DWA1", "VEK1", "hello vek from agw " + kTag + "\r"}));
  EXPECT_NE(vek_->wait_for_screen("hello vek from agw " + kTag, 30), "");
  vek_->keys("hello agw from vek " + kTag + "\r");
  EXPECT_TRUE(client.wait_for(data_from_vek("hello agw from vek " + kTag + "\r"), 30));

  // A remote command.
  ASSERT_TRUE(client.send({'D', "DWA1", "VEK1", "//version\r"}));
  EXPECT_TRUE(client.wait_for(data_from_vek(">> VEK Version 1.1e (compiled Aug 10 1993)  by TQXAM\r"), 30));

  // The client leaves.
  ASSERT_TRUE(client.send({'d', "DWA1", "VEK1", ""}));
  screen = vek_->wait_for_screen("***** DISCONNECTED from DWA1    (remote)\n", 30);
  EXPECT_NE(screen, "") << "no announcement of the disconnection";
  EXPECT_EQ(status_line(screen).find("DWA1"), std::string::npos) << status_line(screen);
  EXPECT_TRUE(client.wait_for([](const agw::Frame& r) { return r.kind == 'd'; }, 30));
}

}  // namespace
