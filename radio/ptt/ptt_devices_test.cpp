// Serial lines and CM108-type HID devices as VEK_MODEM=help finds them, in
// a sysfs tree of the test's own.
#include "radio/ptt/ptt_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "radio/modem_select.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Builds a small sysfs tree in a scratch directory and checks which entries the two listing
// functions keep, in which order and under which description. serial and hidraw lay down the files
// and links those functions read, by way of put and link, whose paths are relative to root. The
// first two tests check the lists themselves, and the last two the help text, printed into a
// memory stream.
class HostDevices : public ::testing::Test {
 protected:
  scratch::Dir root{"sysfs"};
  void put(const std::string& path, const std::string& text) const {
    fs::create_directories(fs::path(root.file(path)).parent_path());
    std::ofstream(root.file(path)) << text;
  }
  void link(const std::string& target, const std::string& path) const {
    fs::create_directories(fs::path(root.file(path)).parent_path());
    fs::create_symlink(root.file(target), root.file(path));
  }
  void serial(const std::string& name, const std::string& driver, const char* type) const {
    // The file is there to make the directory: the device link must lead to something that exists,
    // or the entry is skipped like a virtual terminal.
    put("devices/" + name + "/uevent", "");
    put("drivers/" + driver + "/bind", "");
    link("devices/" + name, "class/tty/" + name + "/device");
    // The description is the last part of this link's target, so the target has to end in the
    // driver's name.
    link("drivers/" + driver, "devices/" + name + "/driver");
    // A null type leaves the file out, which suits the USB lines; a ttyS entry without it would be
    // skipped.
    if (type != nullptr) put("class/tty/" + name + "/type", type);
  }
  void hidraw(const std::string& name, const std::string& id, const std::string& hid_name) const {
    put("class/hidraw/" + name + "/device/uevent",
        "DRIVER=hid-generic\nHID_ID=" + id + "\nHID_NAME=" + hid_name + "\n");
  }
};

TEST_F(HostDevices, SerialLinesWithHardwareBehindThem) {
  put("class/tty/tty1/dev", "4:1");  // a virtual terminal: no device
  serial("ttyUSB0", "ftdi_sio", nullptr);
  serial("ttyS0", "serial8250", "4");
  serial("ttyS1", "serial8250", "0");  // no UART found
  serial("ttyACM0", "cdc_acm", nullptr);
  const auto ports = radio::list_serial_ports(root.path());
  ASSERT_EQ(ports.size(), 3u);
  // Sorted as text by file name, not by order of creation.
  EXPECT_EQ(ports[0].path, "/dev/ttyACM0");
  EXPECT_EQ(ports[0].description, "cdc_acm");
  EXPECT_EQ(ports[1].path, "/dev/ttyS0");
  EXPECT_EQ(ports[2].path, "/dev/ttyUSB0");
  EXPECT_EQ(ports[2].description, "ftdi_sio");
}

TEST_F(HostDevices, OnlyUsbHidOfTheCm108Family) {
  struct Case {
    const char* id;
    bool listed;
  };
  const Case cases[] = {
      {"0003:00000D8C:0000000C", true},   // C-Media CM108
      {"0003:00000D8C:00000012", true},   // CM119
      {"0003:00000C76:00001607", true},   // SSS
      {"0003:00000C76:00001234", false},  // another SSS product
      {"0003:00001209:00007388", true},   // AIOC
      {"0003:0000046D:0000C52B", false},  // a keyboard receiver
      {"0005:00000D8C:0000000C", false},  // not on USB
      {"garbage", false},
  };
  int n = 0;
  // The row number becomes the device number, so the paths expected below stand for rows 0, 1, 2
  // and 4.
  for (const Case& c : cases) hidraw("hidraw" + std::to_string(n++), c.id, "Card");
  const auto found = radio::list_cm108_devices(root.path());
  std::vector<std::string> paths;
  for (const auto& d : found) paths.push_back(d.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw4"}));
  ASSERT_FALSE(found.empty());
  // The ids are parsed as numbers and printed with four digits, so 00000D8C becomes 0d8c and
  // 0000000C becomes 000c.
  EXPECT_EQ(found[0].description, "Card (0d8c:000c)");
}

TEST_F(HostDevices, HelpListsEachKindUnderItsForm) {
  serial("ttyUSB0", "ftdi_sio", nullptr);
  hidraw("hidraw3", "0003:00000D8C:0000013C", "C-Media USB Audio");
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  radio::print_host_devices(out, root.path());
  // Closing the stream brings text and size up to date, so they are read after it; the buffer is
  // then the test's to free.
  std::fclose(out);
  const std::string help(text, size);
  std::free(text);
  for (const char* want : {"Sound cards", "PCM names (alsa:NAME):", "ptt=rts:DEVICE", "    /dev/ttyUSB0 ",
                           "ptt=cm108:DEVICE", "    /dev/hidraw3 ", "C-Media USB Audio (0d8c:013c)"}) {
    EXPECT_NE(help.find(want), std::string::npos) << want << "\n" << help;
  }
  // ALSA's own configuration always names the null PCM.
  EXPECT_NE(help.find("    null "), std::string::npos) << help;
}

TEST_F(HostDevices, VekModemHelpEndsWithTheHostsDevices) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  // No sysfs root is passed here, so the test looks for headings and their order, not for the
  // names of devices.
  radio::print_modem_forms(out);
  std::fclose(out);
  const std::string help(text, size);
  std::free(text);
  const std::size_t forms = help.find("parport:/dev/parportN");
  const std::size_t cards = help.find("Sound cards");
  ASSERT_NE(forms, std::string::npos) << help;
  ASSERT_NE(cards, std::string::npos) << help;
  EXPECT_LT(forms, cards);
  EXPECT_NE(help.find("CM108-type"), std::string::npos) << help;
}

}  // namespace
