// The station log, written through the PC's file service as capture is.
#include "ui/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/settings.h"
#include "pc/pc.h"

namespace {

struct LogState {
  std::FILE* file = nullptr;
  // The name last opened or tried: a name that failed is tried again only
  // when the date gives another.
  char name[256] = "";
  bool line_open = false;  // bytes of a line written, its LF not yet
  // The file's writes fail: told once, and once more when they work again.
  bool failing = false;
  bool too_long_told = false;
  char notice[sizeof name + 64] = "";
};
LogState state;

std::tm stamp_time(std::time_t t) {
  if (Settings.logtime == 0) return pc::calendar_local(t);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// The line for the user: the text before the file's name and after it,
// then the reason when there is one.
void tell(const char* before, const char* name, const char* after, int error) {
  if (error != 0) {
    std::snprintf(state.notice, sizeof state.notice, "    %s%s%s (%s)", before, name, after, std::strerror(error));
  } else {
    std::snprintf(state.notice, sizeof state.notice, "    %s%s%s", before, name, after);
  }
}

// After each line: a failed write (the disk full) is told, and so is the
// first line that reaches the file after it; the lines between are lost.
void check_written() {
  if (state.file == nullptr) return;
  if (std::ferror(state.file) != 0) {
    const int error = errno;
    std::clearerr(state.file);
    if (!state.failing) tell("Write error on log file ", state.name, "", error);
    state.failing = true;
  } else if (state.failing) {
    state.failing = false;
    tell("Log file ", state.name, " written again", 0);
  }
}

// The file for a moment: the setting through strftime, so that a name with
// date fields gives a new file each day.
void choose_file(const std::tm& when) {
  char name[sizeof state.name];
  if (std::strftime(name, sizeof name, Settings.log, &when) == 0) {
    // Too long: the old file stays; with none, the user hears of it once.
    if (state.file == nullptr && !state.too_long_told) tell("Can't open log file ", Settings.log, "", ENAMETOOLONG);
    state.too_long_told = true;
    return;
  }
  if (std::strcmp(name, state.name) == 0) return;
  if (state.file != nullptr) std::fclose(state.file);
  std::memcpy(state.name, name, sizeof name);
  // Appended, never replaced; each line reaches the file as it ends.
  state.failing = false;
  errno = 0;
  state.file = pc::dos_fopen(name, "a");
  if (state.file != nullptr) {
    std::setvbuf(state.file, nullptr, _IOLBF, BUFSIZ);
  } else {
    tell("Can't open log file ", name, "", errno);
  }
}

bool logging() { return Settings.log != nullptr && Settings.log[0] != '\0'; }

void line_start() {
  const std::time_t now = pc::calendar_now();
  choose_file(stamp_time(now));
  if (state.file == nullptr) return;
  char stamp[32];
  log_stamp(static_cast<std::int64_t>(now), stamp, sizeof stamp);
  std::fputs(stamp, state.file);
  std::fputc(' ', state.file);
}

}  // namespace

void log_stamp(std::int64_t seconds, char* out, std::size_t size) {
  const std::tm t = stamp_time(static_cast<std::time_t>(seconds));
  std::snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02d%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, Settings.logtime == 0 ? "" : "Z");
}

void log_open() {
  if (!logging()) return;
  choose_file(stamp_time(pc::calendar_now()));
}

void log_write(const char* bytes, std::uint16_t length) {
  if (!logging()) return;
  std::uint16_t i = 0;
  while (i < length) {
    if (!state.line_open) {
      line_start();
      state.line_open = true;
    }
    const void* lf = std::memchr(bytes + i, '\n', length - i);
    const std::uint16_t end =
        lf != nullptr ? static_cast<std::uint16_t>(static_cast<const char*>(lf) - bytes + 1) : length;
    if (state.file != nullptr) std::fwrite(bytes + i, 1, end - i, state.file);
    if (lf != nullptr) {
      state.line_open = false;
      check_written();
    }
    i = end;
  }
}

void log_line(const char* text) {
  if (!logging()) return;
  if (state.line_open) log_write("\n", 1);
  log_write(text, static_cast<std::uint16_t>(std::strlen(text)));
  log_write("\n", 1);
}

const char* log_notice_take() {
  static char taken[sizeof state.notice];
  if (state.notice[0] == '\0') return nullptr;
  std::memcpy(taken, state.notice, sizeof taken);
  state.notice[0] = '\0';
  return taken;
}

void log_close() {
  if (state.file != nullptr) std::fclose(state.file);
  state.file = nullptr;
  state.name[0] = '\0';
  state.line_open = false;
}

void log_reset() {
  log_close();
  state = LogState{};
}

bool log_holds(std::uint64_t device, std::uint64_t inode) {
  struct stat st {};
  if (state.file == nullptr || ::fstat(::fileno(state.file), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}
