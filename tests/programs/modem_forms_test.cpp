// VEK_MODEM=help: every form the program takes, listed before the screen
// starts, and a clean exit.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/station.h"

namespace {

// What the program writes for VEK_MODEM=help, and its exit status.
std::string help_of(const std::string& binary, int* exit_status) {
  // Bounded: a program that ignores the form would wait for keys for ever.
  const std::string command = "VEK_MODEM=help VEK_SCREEN=headless timeout 10 " + binary + " 2>&1 </dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + status;
  return out;
}

TEST(ModemForms, HelpListsEveryFormAndExitsZero) {
  int status = -1;
  const std::string out = help_of(station::vek_binary(), &status);
  EXPECT_EQ(status, 0);
  for (const char* form : {"sim:NAME", "sim:group:NAME", "kiss:tcp:HOST:PORT", "kiss:serial:DEVICE[@BAUD]",
                           "axudp:LISTEN_PORT:HOST:PORT[;accept=any]", "parport:/dev/parportN"}) {
    EXPECT_NE(out.find(std::string("\n  ") + form + " "), std::string::npos) << form << "\n" << out;
  }
  // vektest's message about a bad form sends its user here too.
  int vektest_status = -1;
  EXPECT_EQ(help_of(station::build_binary("vektest"), &vektest_status), out);
  EXPECT_EQ(vektest_status, 0);
}

}  // namespace
