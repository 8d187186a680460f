// Calendar time for the C library calls: the host's local time, or on the
// virtual clock a start moment set by the test that runs with PC time.
#include <ctime>

#include "pc/board.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct Calendar {
  bool host = false;
  // Virtual: the start as if local time were UTC, so that no TZ setting
  // changes what a test sees.
  std::int64_t start_epoch = 0;
};

Calendar calendar;

}  // namespace

void calendar_reset_virtual(std::int64_t start_epoch) { calendar = Calendar{false, start_epoch}; }
void calendar_reset_host() { calendar = Calendar{true, 0}; }

std::time_t calendar_now() {
  if (calendar.host) return std::time(nullptr);
  const auto seconds = static_cast<std::int64_t>(now() / static_cast<Clocks>(kInputClockHz));
  return static_cast<std::time_t>(calendar.start_epoch + seconds);
}

std::tm calendar_local(std::time_t t) {
  std::tm tm{};
  if (calendar.host) {
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);
  }
  return tm;
}

}  // namespace pc
