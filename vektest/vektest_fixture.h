// What the vektest tests share: a virtual PC with the test air on its
// printer port, the program run with scripted keys, and the screen read
// back as a person would see it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modem/modem_lines.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/test_air.h"
#include "vektest/vektest.h"

namespace vektest_test {

inline constexpr pc::Clocks kMs = 1193;  // input clocks in a millisecond

// `n` copies of a UTF-8 glyph.
inline std::string rep(const char* glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

class VektestTest : public ::testing::Test {
 protected:
  void SetUp() override { reboot(); }
  void TearDown() override {
    pc::attach_port_device(nullptr);
    modem_lines_reset();
  }
  void reboot() {
    pc::boot_virtual();
    modem_lines_reset();
    air_ = std::make_unique<radio::TestAir>();
    pc::attach_port_device(air_.get());
  }
  radio::TestAir& air() { return *air_; }

  // Runs the program until it ends; its exit status, or -1 when the
  // machine halted first.
  static int run() {
    try {
      vektest_main();
    } catch (const pc::Exit& e) {
      return e.status;
    } catch (const pc::Halt&) {
      vektest_end();
      return -1;
    }
    return -2;
  }
  // Runs `f` at moment `at` (the screen and lines as they are then).
  static void at(pc::Clocks when, std::function<void()> f) { pc::at_time(when, std::move(f)); }
  static void key(pc::Clocks when, std::uint16_t code) { pc::script_key(when, code); }

  // One row (from 1) as UTF-8, trailing blanks removed.
  static std::string row(int r) { return pc::row_text(r - 1); }
  // Character and attribute of `n` cells from (col, row), from 1.
  static std::string cells(int col, int r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(pc::cell(r - 1, col - 1 + i).ch);
    return s;
  }
  static bool attrs_are(int col, int r, int n, std::uint8_t attr) {
    for (int i = 0; i < n; ++i)
      if (pc::cell(r - 1, col - 1 + i).attr != attr) return false;
    return true;
  }

 private:
  std::unique_ptr<radio::TestAir> air_;
};

}  // namespace vektest_test
