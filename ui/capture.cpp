// Capture of everything written into the terminal window to a file.
#include "ui/capture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "modem/out_of_memory.h"
#include "pc/pc.h"
#include "ui/keyboard.h"
#include "ui/video.h"

std::int32_t capture_free;
std::int32_t capture_bytes;
char capture_name[41];

static char* capture_buffer;
static char* capture_pos;
static std::FILE* capture_file;

namespace {

// Whether the last write to the capture file worked, and the word to the
// user about a change of that, waiting for the keyboard loop: the write
// happens wherever window text is written, inside the service pass too,
// where a message must not stand and wait.
struct CaptureWrites {
  bool failing = false;
  char notice[80] = "";
};
CaptureWrites writes;

// Each block goes to the file at once (no C library buffer behind ours),
// so that a failed write loses that block only, and it is known at once.
void write_block(const char* bytes, std::size_t n) {
  const bool ok = std::fwrite(bytes, 1, n, capture_file) == n && std::fflush(capture_file) == 0;
  std::clearerr(capture_file);
  if (ok == !writes.failing) return;
  writes.failing = !ok;
  std::snprintf(writes.notice, sizeof writes.notice, ok ? "    Capture file %s written again" : "    Write error on %s",
                capture_name);
}

}  // namespace

const char* capture_notice_take() {
  static char taken[sizeof writes.notice];
  if (writes.notice[0] == '\0') return nullptr;
  std::memcpy(taken, writes.notice, sizeof taken);
  writes.notice[0] = '\0';
  return taken;
}

void capture_init() {
  capture_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(Settings.capture)));
  if (capture_buffer == nullptr) out_of_memory();
  capture_pos = capture_buffer;
  capture_free = Settings.capture;
  capture_file = nullptr;
  capture_name[0] = '\0';
}

int capture_active() { return capture_file != nullptr ? 1 : 0; }

bool capture_holds(std::uint64_t device, std::uint64_t inode) {
  struct stat st {};
  if (capture_file == nullptr || ::fstat(::fileno(capture_file), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}

void capture_flush() {
  if (capture_file == nullptr || capture_free == Settings.capture) return;
  // A failed write loses this block only; capture goes on. The block is
  // pushed through to the file, so a later stop cannot lose it.
  write_block(capture_buffer, static_cast<std::size_t>(Settings.capture - capture_free));
  capture_pos = capture_buffer;
  capture_free = Settings.capture;
}

void capture_write(const char* bytes, std::uint16_t length) {
  if (capture_file == nullptr) return;
  if (length > capture_free) capture_flush();
  capture_bytes += length;
  if (length > capture_free) {
    // More than the whole buffer: it goes to the file directly, in order.
    write_block(bytes, length);
    return;
  }
  capture_free -= length;
  std::memcpy(capture_pos, bytes, length);
  capture_pos += length;
}

void capture_close() {
  if (capture_file != nullptr) {
    capture_flush();
    std::fclose(capture_file);
    capture_file = nullptr;
  }
  capture_name[0] = '\0';
}

void capture_open(const char* name) {
  if (capture_file != nullptr) capture_close();
  std::snprintf(capture_name, sizeof capture_name, "%s", name);
  capture_file = pc::dos_fopen(name, "w");
  if (capture_file == nullptr) {
    term_printf(static_cast<std::uint8_t>(Settings.inverse), "  Can't open '%s' ", name);
    return;
  }
  std::setvbuf(capture_file, nullptr, _IONBF, 0);
  capture_pos = capture_buffer;
  capture_free = Settings.capture;
  capture_bytes = 0;
  writes.failing = false;
}

void capture_command() {
  std::uint8_t attr = static_cast<std::uint8_t>(Settings.status);
  if (capture_active()) {
    char text[100];
    std::snprintf(text, sizeof text, "    Closing capture file  %s   (%ld bytes)", capture_name,
                  static_cast<long>(capture_bytes));
    show_message(text);
    capture_close();
    put_field(60, 24, 3, attr, "");
    return;
  }
  char name[41];
  if (read_line("Capture file? --> ", name, 40) == 0 || name[0] == '\0') return;
  if (std::FILE* existing = pc::dos_fopen(name, "r")) {
    std::fclose(existing);
    char answer[3];
    if (read_line("File already exists.  Overwrite? [Y/N]", answer, 2) == 0) return;
    if (answer[0] != 'Y' && answer[0] != 'y') return;
  }
  to_upper(name);
  capture_open(name);
  if (capture_active()) put_field(60, 24, 3, attr, "Cap");
}

void to_upper(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

void capture_reset() {
  if (capture_file != nullptr) std::fclose(capture_file);
  capture_file = nullptr;
  std::free(capture_buffer);
  capture_buffer = nullptr;
  capture_pos = nullptr;
  capture_free = 0;
  capture_bytes = 0;
  capture_name[0] = '\0';
  writes = CaptureWrites{};
}
