// Serial and CM108 PTT devices from the host's sysfs class tree.
#include "radio/ptt/ptt_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace radio {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The value of KEY= in a uevent file.
std::string uevent_value(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

std::vector<fs::directory_entry> class_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// USB vendor and product ids of the sound cards whose HID GPIOs key a
// radio the CM108 way: C-Media's family, SSS's and the AIOC.
bool cm108_type(unsigned vendor, unsigned product) {
  if (vendor == 0x0d8c) return true;
  if (vendor == 0x0c76) return product == 0x1605 || product == 0x1607 || product == 0x160b;
  return vendor == 0x1209 && product == 0x7388;
}

}  // namespace

std::vector<HostDevice> list_serial_ports(const std::string& sysfs) {
  std::vector<HostDevice> out;
  for (const auto& e : class_entries(fs::path(sysfs) / "class/tty")) {
    const fs::path dev = e.path() / "device";
    std::error_code ec;
    if (!fs::exists(dev, ec)) continue;  // virtual terminals and ptys have none
    const std::string name = e.path().filename().string();
    // An 8250 port the kernel found no UART behind reports type 0.
    const std::string type = read_text(e.path() / "type");
    if (name.rfind("ttyS", 0) == 0 && (type.empty() || type == "0")) continue;
    std::string driver;
    if (fs::is_symlink(dev / "driver", ec)) driver = fs::read_symlink(dev / "driver", ec).filename().string();
    out.push_back({"/dev/" + name, driver});
  }
  return out;
}

std::vector<HostDevice> list_cm108_devices(const std::string& sysfs) {
  std::vector<HostDevice> out;
  for (const auto& e : class_entries(fs::path(sysfs) / "class/hidraw")) {
    const fs::path uevent = e.path() / "device/uevent";
    // HID_ID=BUS:VENDOR:PRODUCT, each in hexadecimal.
    const std::string id = uevent_value(uevent, "HID_ID");
    unsigned bus = 0, vendor = 0, product = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%x", &bus, &vendor, &product) != 3) continue;
    if (bus != 0x03 || !cm108_type(vendor, product)) continue;  // USB only
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, product);
    out.push_back({"/dev/" + e.path().filename().string(), uevent_value(uevent, "HID_NAME") + " (" + ids + ")"});
  }
  return out;
}

}  // namespace radio
