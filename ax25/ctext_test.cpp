// The connect text: read from the configuration file, sent after an
// incoming connection only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ax25/link.h"
#include "config/config.h"
#include "config/settings.h"
#include "core/vek.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"

namespace {

using ax25_ref::command;
using ax25_ref::response;

class ConnectText : public ::testing::Test {
 protected:
  // The last line has no line end.
  program::Program files{"mycall N0CALL\nctext Hello there\nctext\nctext   Second line\nctext Last"};
  peer::Rig rig;

  void SetUp() override {
    std::strcpy(config_path, "VEK.CFG");
    ASSERT_EQ(config_read(), 0);
    ASSERT_EQ(Settings.ctext_count, 4);
  }
  std::string text_after_connect() {
    rig.input(command("REMOTE", peer::kStation, 0x3F));
    link_tick();
    std::string text;
    for (const peer::Heard& h : rig.sent()) {
      if (h.is_i()) text += h.info;
    }
    return text;
  }
};

TEST_F(ConnectText, SentAfterTheUaLinesEndingInCrEmptyOnesSkipped) {
  EXPECT_EQ(text_after_connect(), "Hello there\rSecond line\rLas\r");
  EXPECT_STREQ(Settings.ctext[0], "Hello there\r");
  EXPECT_STREQ(Settings.ctext[3], "Las\r");
}

TEST_F(ConnectText, TheSameTextOnEveryLaterConnection) {
  const std::string first = text_after_connect();
  rig.input(command("REMOTE", peer::kStation, 0x53));  // DISC
  rig.sent();
  ASSERT_EQ(Link.state, LINK_DISCONNECTED);
  EXPECT_EQ(text_after_connect(), first);
}

// This station opens the connection, as the connect prompt does.
void connect_to_remote() {
  Link.path = Frame{};
  parse_path("REMOTE", Link.path);
  Link.path.source = Settings.mycall;
  Link.path.pid = 0xF0;
  link_connect();
}

TEST_F(ConnectText, NotSentWhenThisStationConnects) {
  connect_to_remote();
  rig.sent();
  rig.input(response("REMOTE", peer::kStation, 0x73));
  link_tick();
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_STREQ(Settings.ctext[0], "Hello there\n");
}

TEST_F(ConnectText, SentWhenBothSidesConnectAtOnce) {
  connect_to_remote();
  rig.sent();
  EXPECT_EQ(text_after_connect(), "Hello there\rSecond line\rLas\r");
}

}  // namespace
