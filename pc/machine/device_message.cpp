// Messages from the devices to the user: queued for the program's input
// line and kept for standard error at exit.
#include <deque>
#include <mutex>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct DeviceMessages {
  std::mutex lock;
  std::deque<std::string> unseen;
  std::vector<std::string> all;
};

DeviceMessages& messages() {
  static DeviceMessages m;
  return m;
}

}  // namespace

void device_messages_reset() {
  DeviceMessages& m = messages();
  std::lock_guard<std::mutex> hold(m.lock);
  m.unseen.clear();
  m.all.clear();
}

void device_message(std::string text) {
  DeviceMessages& m = messages();
  std::lock_guard<std::mutex> hold(m.lock);
  // A device that keeps failing must not grow the record without bound.
  constexpr std::size_t kKept = 200;
  if (m.all.size() < kKept) m.all.push_back(text);
  if (m.unseen.size() < kKept) m.unseen.push_back(std::move(text));
}

bool device_message_take(std::string& text) {
  DeviceMessages& m = messages();
  std::lock_guard<std::mutex> hold(m.lock);
  if (m.unseen.empty()) return false;
  text = std::move(m.unseen.front());
  m.unseen.pop_front();
  return true;
}

std::vector<std::string> device_messages() {
  DeviceMessages& m = messages();
  std::lock_guard<std::mutex> hold(m.lock);
  return m.all;
}

void write_device_messages(std::FILE* to) {
  for (const std::string& text : device_messages())
    std::fprintf(to, "%s: %s\n", program_invocation_short_name, text.c_str());
}

}  // namespace pc
