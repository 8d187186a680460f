// The "//" commands of the connected station and their replies.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "config/text.h"
#include "pc/pc.h"
#include "remote/remote.h"
#include "ui/version.h"

namespace {

constexpr std::size_t REPLY_MAX = 256;
constexpr std::size_t PIECE = 1024;
// Typed lines queue behind a file, so a file may hold them back no longer
// than about a quarter of an hour of air at 1200 bit/s.
constexpr std::size_t FILE_MAX = 128 * 1024;

RemoteFileKept kept_file = nullptr;

bool kept(const struct stat& st) {
  return kept_file != nullptr &&
         kept_file(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

// The whole file is read before any of it is queued, so one too large is
// refused before its first byte.
void send_stream(std::FILE* file, const char* end_marker) {
  std::string text;
  char piece[PIECE];
  std::size_t n;
  while (text.size() <= FILE_MAX && (n = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, n);
  std::fclose(file);
  if (text.size() > FILE_MAX) {
    remote_reply(">> File too large (over %zu bytes).\n", FILE_MAX);
    return;
  }
  for (std::size_t at = 0; at < text.size(); at += PIECE) {
    const auto length = static_cast<std::uint16_t>(std::min(PIECE, text.size() - at));
    lf_to_cr(text.data() + at, length);
    link_send(text.data() + at, length);
  }
  if (end_marker != nullptr) remote_reply("%s", end_marker);
}

// ---- Which files //type may serve -----------------------------------------
// Only files of the working directory tree: the name comes from the air.

bool name_stays_inside(const char* name) {
  if (name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
  if (name[1] == ':') return false;  // a drive
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == '\0') break;
      part = p + 1;
    }
  }
  return true;
}

// Opens the named file only when it, links followed, lies inside the
// working directory and is not one the program is writing; the file opened
// is the one that was checked.
std::FILE* open_inside_cwd(const char* name) {
  if (!name_stays_inside(name)) return nullptr;
  char cwd[PATH_MAX];
  char real[PATH_MAX];
  if (::realpath(".", cwd) == nullptr) return nullptr;
  if (::realpath(pc::dos_resolve(name).c_str(), real) == nullptr) return nullptr;
  const std::size_t n = std::strlen(cwd);
  const bool root = n == 1 && cwd[0] == '/';
  if (!root && (std::strncmp(real, cwd, n) != 0 || real[n] != '/')) return nullptr;
  // The path holds no links any more: the file looked at is the one opened.
  struct stat st {};
  if (::stat(real, &st) != 0 || kept(st)) return nullptr;
  return pc::dos_fopen(real, "r");
}

// The files of the working directory that //type would serve, by name.
struct Listed {
  std::string name;
  long long size;
};
std::vector<Listed> served_files() {
  std::vector<Listed> files;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return files;
  while (const dirent* e = ::readdir(dir)) {
    std::FILE* file = open_inside_cwd(e->d_name);
    if (file == nullptr) continue;
    std::fclose(file);
    struct stat st {};
    if (::stat(e->d_name, &st) == 0 && S_ISREG(st.st_mode)) files.push_back({e->d_name, st.st_size});
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return files;
}

// ---- The handlers ----------------------------------------------------------

int cmd_version(char*) {
  remote_reply(">> VEK Version %s (compiled %s)  by TQXAM\n", VEK_VERSION, VEK_DATE);
  return 0;
}

int cmd_time(char*) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = pc::calendar_local(pc::calendar_now());
  const int wday = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
  const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[wday], months[mon], t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, 1900 + t.tm_year);
  remote_reply(">> %s", text);
  return 0;
}

int cmd_bye(char*) {
  link_disconnect();
  return 0;
}

int cmd_type(char* name) {
  std::FILE* file = open_inside_cwd(name);
  if (file == nullptr) {
    remote_reply(">> Can't access file.\n");
  } else {
    send_stream(file, "\n>> EOF\n");
  }
  return 0;
}

int cmd_help(char*) {
  if (send_file("vek.hlp", nullptr) != 0) {
    remote_reply(">> Help not available.\n");
  } else if (Settings.remotedir != 0) {
    // The help file is the operator's; the command it may not know of is
    // added by the program that serves it.
    remote_reply("  //dir       the files //type can send, with their sizes\n");
  }
  return 0;
}

int cmd_info(char*) {
  if (send_file("vek.inf", nullptr) != 0) remote_reply(">> Information not available.\n");
  return 0;
}

int cmd_dir(char*) {
  const std::vector<Listed> files = served_files();
  for (const Listed& f : files) remote_reply("%-30s %10lld\n", f.name.c_str(), f.size);
  remote_reply(">> %zu files\n", files.size());
  return 0;
}

// //dir is a command only when the station offers it.
int cmd_dir_if_on(char* rest) {
  if (Settings.remotedir == 0) return -1;
  return cmd_dir(rest);
}
const WordEntry remote_commands[] = {
    {"version", cmd_version}, {"time", cmd_time}, {"date", cmd_time},     {"bye", cmd_bye},   {"type", cmd_type},
    {"help", cmd_help},       {"info", cmd_info}, {"dir", cmd_dir_if_on}, {nullptr, nullptr},
};

}  // namespace

void remote_kept_files_use(RemoteFileKept kept) { kept_file = kept; }

void remote_command(char* text) {
  trim_end(text);
  if (dispatch_word(text, remote_commands) == -1) remote_reply(">> Invalid command.\n");
}

void remote_reply(const char* format, ...) {
  char buffer[REPLY_MAX];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(static_cast<std::size_t>(n), REPLY_MAX - 1));
  lf_to_cr(buffer, length);
  link_send(buffer, length);
}

int send_file(const char* name, const char* end_marker) {
  std::FILE* file = pc::dos_fopen(name, "r");
  if (file == nullptr) return 1;
  send_stream(file, end_marker);
  return 0;
}
