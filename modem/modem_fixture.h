// What the modem tests share: a virtual PC with the test air on its printer
// port and the default settings, and frames as the link layer hands them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/vek.h"
#include "modem/raw_frame.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "ui/status.h"

namespace modem_test {

class ModemTest : public ::testing::Test {
 protected:
  void SetUp() override { reboot(); }
  void TearDown() override { pc::attach_port_device(nullptr); }
  // A fresh machine and a fresh air (for tables of cases in one test).
  void reboot() {
    pc::boot_virtual();
    program_boot();
    settings_defaults();
    modem_activity_use(status_txrx);
    air_ = std::make_unique<radio::TestAir>();
    pc::attach_port_device(air_.get());
  }

  radio::TestAir& air() { return *air_; }
  const radio::TestAir& air() const { return *air_; }

 private:
  std::unique_ptr<radio::TestAir> air_;
};

// A heap frame of these bytes, as frame_send makes one.
inline RawFrame* heap_frame(const std::vector<std::uint8_t>& bytes) {
  auto* frame = static_cast<RawFrame*>(std::malloc(2 + bytes.size()));
  frame->length = static_cast<std::uint16_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(frame->bytes(), bytes.data(), bytes.size());
  return frame;
}

// n screen characters from row and column (from 0).
inline std::string cells(int row, int col, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::cell(row, col + i).ch);
  return s;
}

inline std::vector<std::uint8_t> frame_bytes(const RawFrame* frame) {
  return {frame->bytes(), frame->bytes() + frame->length};
}

}  // namespace modem_test
