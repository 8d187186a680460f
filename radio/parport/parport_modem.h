// The real printer port through the Linux ppdev driver: every access of
// the program to 0x378-0x37A reaches the hardware unchanged (data, status
// and control registers, reads of data and control included).
//
//   std::string why;
//   auto lpt = radio::ParportModem::open("/dev/parport0", &why);
//
// The port is claimed for the whole run. It is released on destruction and
// on every crash signal, after the data latch is set back to its value
// when the program was last idle (the latch keeps its value after
// release, and a keyed PTT would stay keyed).
//
// The driver is reached through PpdevOps, so that tests can record the
// calls instead of needing a port.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "pc/port_device.h"

namespace radio {

struct PpdevOps {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  int (*close)(int fd);
  // Whether a path exists (the ppdev module shows in /sys/module/ppdev).
  bool (*exists)(const char* path);
};
// The kernel's.
const PpdevOps& ppdev_system();

class ParportModem final : public pc::PortDevice {
 public:
  static std::unique_ptr<ParportModem> open(std::string_view device, std::string* why,
                                            const PpdevOps& ops = ppdev_system());
  ~ParportModem() override;
  ParportModem(const ParportModem&) = delete;
  ParportModem& operator=(const ParportModem&) = delete;

  void write_data(pc::Clocks t, std::uint8_t value) override;
  std::uint8_t read_status(pc::Clocks t) override;
  void write_control(pc::Clocks t, std::uint8_t value) override;
  std::uint8_t read_data(pc::Clocks t, std::uint8_t latched) override;
  std::uint8_t read_control(pc::Clocks t, std::uint8_t latched) override;
  pc::Clocks run_ahead() const override { return 0; }  // the lines are real

  // The value the data latch gets before release.
  std::uint8_t idle_data() const { return idle_data_; }
  // Unkeys and releases now (also what a crash signal does); idempotent.
  void release();
  // Driver calls that failed while running (a port taken away, say).
  std::uint64_t failures() const { return failures_; }

 private:
  ParportModem() = default;
  void note_access(bool writing_data, std::uint8_t value);
  void failed(const char* what);

  const PpdevOps* ops_ = nullptr;
  std::string device_;
  int fd_ = -1;
  bool claimed_ = false;
  std::uint8_t data_ = 0;  // the latch as last written
  std::uint8_t idle_data_ = 0;
  bool wrote_any_ = false;
  bool was_enabled_ = true;  // interrupt flag at the previous access
  std::uint64_t failures_ = 0;
  bool failure_told_ = false;
};

}  // namespace radio
