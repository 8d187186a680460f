// The example configuration of the checkout: it reads without an error,
// tells typed and received text apart, and its information text asks the
// operator for the call sign.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "config/settings.h"
#include "core/vek.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"
#include "ui/video.h"

namespace {

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExampleFiles, TypedAndReceivedTextLookDifferent) {
  scratch::Dir dir("example", true);
  std::ofstream(dir.file("VEK.CFG"), std::ios::binary) << source_file("VEK.CFG");
  pc::boot_virtual();
  program_boot();
  settings_defaults();
  video_init();
  std::strcpy(config_path, "VEK.CFG");
  ASSERT_EQ(config_read(), 0);
  EXPECT_NE(Settings.normal & 0x0F, Settings.bright & 0x0F) << "foregrounds differ";
  EXPECT_NE(Settings.normal & 0x0F, (Settings.normal >> 4) & 0x0F) << "received text visible";
  EXPECT_NE(Settings.bright & 0x0F, (Settings.bright >> 4) & 0x0F) << "typed text visible";
  program_boot();
}

TEST(ExampleFiles, InfoTextAsksForTheCallSign) {
  const std::string info = source_file("VEK.INF");
  ASSERT_FALSE(info.empty());
  EXPECT_NE(info.find("NOCALL"), std::string::npos);
  EXPECT_NE(info.find("call sign"), std::string::npos) << info;
}

}  // namespace
