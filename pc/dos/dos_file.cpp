// DOS files on the host file system: names are found without regard to
// case, and text-mode reading turns CR LF into LF.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace pc {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that a DOS program would reach as `want`: the exact
// name first, else the first of the names differing only in case.
std::string find_entry(const std::string& dir, const std::string& want) {
  const std::string prefix = dir.empty() ? std::string() : dir;
  if (exists(prefix + want)) return want;
  std::vector<std::string> matches;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, want.c_str()) == 0) matches.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  if (matches.empty()) return want;  // a new file gets the name as written
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

// DOS separates with backslashes; either separator is accepted.
std::string resolve(const char* name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string result = path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty()) {
      const bool last = end == path.size();
      result += (part == "." || part == "..") ? part : find_entry(result, part);
      if (!last) result += '/';
    }
    start = end + 1;
  }
  return result;
}

// Text-mode reading. A CR is held back until the next byte shows whether
// it starts a line end; one at the very end of the file is kept. CTRL-Z
// ends the text, as DOS editors left it at the end of a file.
struct TextReader {
  int fd = -1;
  std::array<char, 4096> raw{};
  std::size_t raw_pos = 0, raw_len = 0;
  bool cr_pending = false;
  bool ended = false;   // CTRL-Z seen
  bool failed = false;  // the last read from the file failed
  off64_t pos = 0;      // bytes delivered so far
};

bool refill(TextReader& r) {
  ssize_t n;
  do {
    n = ::read(r.fd, r.raw.data(), r.raw.size());
  } while (n < 0 && errno == EINTR);
  r.raw_pos = 0;
  r.raw_len = n > 0 ? static_cast<std::size_t>(n) : 0;
  r.failed = n < 0;
  return n > 0;
}

ssize_t text_read(void* cookie, char* buf, std::size_t size) {
  auto& r = *static_cast<TextReader*>(cookie);
  std::size_t out = 0;
  while (out < size && !r.ended) {
    if (r.raw_pos == r.raw_len && !refill(r)) {
      if (r.cr_pending) {
        r.cr_pending = false;
        buf[out++] = '\r';
      }
      if (r.failed && out == 0) return -1;  // the stream's error indicator
      break;
    }
    const char ch = r.raw[r.raw_pos];
    if (r.cr_pending) {
      r.cr_pending = false;
      if (ch == '\n') {
        ++r.raw_pos;
        buf[out++] = '\n';
      } else {
        buf[out++] = '\r';  // a lone CR stays; ch is looked at again
      }
      continue;
    }
    if (ch == '\x1a') {
      r.ended = true;
      break;
    }
    ++r.raw_pos;
    if (ch == '\r') {
      r.cr_pending = true;
    } else {
      buf[out++] = ch;
    }
  }
  r.pos += static_cast<off64_t>(out);
  return static_cast<ssize_t>(out);
}

void text_rewind(TextReader& r) {
  ::lseek(r.fd, 0, SEEK_SET);
  r.raw_pos = r.raw_len = 0;
  r.cr_pending = false;
  r.ended = r.failed = false;
  r.pos = 0;
}

// Positions count delivered bytes, so a seek reads its way there.
int text_seek(void* cookie, off64_t* offset, int whence) {
  auto& r = *static_cast<TextReader*>(cookie);
  std::array<char, 4096> scratch{};
  off64_t target = *offset;
  if (whence == SEEK_CUR) target += r.pos;
  if (whence == SEEK_END) {
    while (text_read(&r, scratch.data(), scratch.size()) > 0) {
    }
    target += r.pos;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  if (target < r.pos) text_rewind(r);
  while (r.pos < target) {
    const auto want = static_cast<std::size_t>(std::min<off64_t>(target - r.pos, static_cast<off64_t>(scratch.size())));
    if (text_read(&r, scratch.data(), want) <= 0) break;
  }
  *offset = r.pos;
  return 0;
}

int text_close(void* cookie) {
  auto* r = static_cast<TextReader*>(cookie);
  const int rc = ::close(r->fd);
  delete r;
  return rc;
}

std::FILE* open_text_reader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  auto* reader = new TextReader;
  reader->fd = fd;
  const cookie_io_functions_t io{text_read, nullptr, text_seek, text_close};
  std::FILE* f = ::fopencookie(reader, "r", io);
  if (!f) {
    ::close(fd);
    delete reader;
  }
  return f;
}

}  // namespace

std::string dos_resolve(const char* name) {
  if (name == nullptr || name[0] == '\0') return std::string();
  return resolve(name);
}

std::FILE* dos_fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr || name[0] == '\0') return nullptr;
  std::string host_mode;
  for (const char* m = mode; *m; ++m) {
    if (*m != 't') host_mode += *m;  // DOS's explicit text mode is the default here
  }
  const std::string path = resolve(name);
  const bool text_read_mode = host_mode == "r";
  if (text_read_mode) return open_text_reader(path);
  return std::fopen(path.c_str(), host_mode.c_str());
}

}  // namespace pc
