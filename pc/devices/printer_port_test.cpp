// The printer port's status register: a device that says its status holds
// until a moment is asked again only at that moment, after a write to the
// port, or when another device is plugged in; every read still gives the
// status of its own moment.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Status = the number of the 100-clock period of the read's moment.
class PeriodModem final : public pc::PortDevice {
 public:
  explicit PeriodModem(bool steady) : steady_(steady) {}
  void write_data(pc::Clocks /*t*/, std::uint8_t /*value*/) override {}
  std::uint8_t read_status(pc::Clocks t) override {
    ++reads;
    last_ = t;
    return static_cast<std::uint8_t>(t / 100);
  }
  pc::Clocks status_steady_until() const override { return steady_ ? (last_ / 100 + 1) * 100 : 0; }
  int reads = 0;

 private:
  bool steady_;
  pc::Clocks last_ = 0;
};

TEST(PrinterPort, AStatusThatHoldsIsAskedOncePerChangeAndReadRightAtEveryMoment) {
  struct Case {
    bool steady;
    int device_reads;  // over 2000 reads, moments 1 to 2000: periods 0 to 20
  };
  for (const Case c : {Case{true, 21}, Case{false, 2000}}) {
    pc::boot_virtual();
    PeriodModem modem(c.steady);
    pc::attach_port_device(&modem);
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
      const std::uint8_t status = pc::in(0x379);
      if (status != static_cast<std::uint8_t>(pc::now() / 100)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "steady " << c.steady;
    EXPECT_EQ(modem.reads, c.device_reads) << "steady " << c.steady;
    pc::attach_port_device(nullptr);
  }
}

TEST(PrinterPort, AWriteOrAnotherDeviceAsksTheStatusAgain) {
  struct Case {
    const char* what;
    void (*between)(PeriodModem& other);
    bool other_answers;
    bool asked_again;
  };
  const Case cases[] = {
      {"nothing", [](PeriodModem&) {}, false, false},
      {"data write", [](PeriodModem&) { pc::out(0x378, 0x01); }, false, true},
      {"control write", [](PeriodModem&) { pc::out(0x37A, 0x04); }, false, true},
      {"status write (no device sees it)", [](PeriodModem&) { pc::out(0x379, 0x00); }, false, false},
      {"another device", [](PeriodModem& other) { pc::attach_port_device(&other); }, true, true},
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    PeriodModem modem(true), other(true);
    pc::attach_port_device(&modem);
    (void)pc::in(0x379);  // moment 1: holds until 100
    c.between(other);
    (void)pc::in(0x379);
    const bool asked_again = c.other_answers ? other.reads == 1 : modem.reads == 2;
    EXPECT_EQ(asked_again, c.asked_again) << c.what;
    pc::attach_port_device(nullptr);
    EXPECT_EQ(pc::in(0x379), 0x80) << c.what << ": nothing plugged in";
  }
}

}  // namespace
