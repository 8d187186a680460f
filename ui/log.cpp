// The station log, written through the PC's file service as capture is.
#include "ui/log.h"

#include <sys/stat.h>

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
};
LogState state;

std::tm stamp_time(std::time_t t) {
  if (Settings.logtime == 0) return pc::calendar_local(t);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// The file for a moment: the setting through strftime, so that a name with
// date fields gives a new file each day.
void choose_file(const std::tm& when) {
  char name[sizeof state.name];
  if (std::strftime(name, sizeof name, Settings.log, &when) == 0) return;  // too long: the old file stays
  if (std::strcmp(name, state.name) == 0) return;
  if (state.file != nullptr) std::fclose(state.file);
  std::memcpy(state.name, name, sizeof name);
  // Appended, never replaced; each line reaches the file as it ends.
  state.file = pc::dos_fopen(name, "a");
  if (state.file != nullptr) std::setvbuf(state.file, nullptr, _IOLBF, BUFSIZ);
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
    if (lf != nullptr) state.line_open = false;
    i = end;
  }
}

void log_line(const char* text) {
  if (!logging()) return;
  if (state.line_open) log_write("\n", 1);
  log_write(text, static_cast<std::uint16_t>(std::strlen(text)));
  log_write("\n", 1);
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
