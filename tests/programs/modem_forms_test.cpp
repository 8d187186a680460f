// VEK_MODEM=help: every form the program takes, listed before the screen
// starts, and a clean exit.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/station.h"

namespace {

TEST(ModemForms, HelpListsEveryFormAndExitsZero) {
  const std::string command = "VEK_MODEM=help VEK_SCREEN=headless " + station::vek_binary() + " 2>&1 </dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* form : {"sim:NAME", "kiss:tcp:HOST:PORT", "kiss:serial:DEVICE[@BAUD]",
                           "axudp:LISTEN_PORT:HOST:PORT[;accept=any]", "parport:/dev/parportN"}) {
    EXPECT_NE(out.find(std::string("\n  ") + form + " "), std::string::npos) << form << "\n" << out;
  }
}

}  // namespace
