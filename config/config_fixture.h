// For the configuration tests: a fresh machine, the defaults, and a scratch
// directory as the current directory, where the test writes its files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/config.h"
#include "core/vek.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<scratch::Dir>("config", true);
    dir_ = scratch_->path();
    pc::boot_virtual();
    program_boot();
    settings_defaults();
    std::strcpy(config_path, "VEK.CFG");
  }
  void TearDown() override { scratch_.reset(); }

  // Writes the bytes exactly as given (line ends included).
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  int read_config(const std::string& bytes) {
    write_file("VEK.CFG", bytes);
    return config_read();
  }
  // Screen rows (from 0) as the console left them, trailing blanks removed.
  static std::string row(int r) { return pc::row_text(r); }

  std::unique_ptr<scratch::Dir> scratch_;
  std::string dir_;
};
