// The serial lines and the CM108-type HID devices of the host that a ptt=
// form can name, for VEK_MODEM=help; found in the host's sysfs.
#pragma once
#include <string>
#include <vector>

namespace radio {

struct HostDevice {
  std::string path;         // /dev/NAME
  std::string description;  // the driver's or the USB device's name
};

// Serial lines with hardware behind them (not the console's virtual ones,
// nor 8250 ports without a UART), by name. sysfs is the root of the class
// tree ("/sys" on the host; a test gives its own).
std::vector<HostDevice> list_serial_ports(const std::string& sysfs = "/sys");
// hidraw devices of C-Media CM108-family and compatible USB sound cards,
// whose GPIO keys the radio (ptt=cm108:/dev/hidrawN).
std::vector<HostDevice> list_cm108_devices(const std::string& sysfs = "/sys");

}  // namespace radio
