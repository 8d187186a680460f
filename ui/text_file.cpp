#include "ui/text_file.h"

#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/keyboard.h"

namespace {

bool file_exists(const char* name) {
  std::FILE* f = pc::dos_fopen(name, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

void text_file_command(const char* prompt, const char* saved, TextFileWriter write) {
  char name[41];
  if (read_line(prompt, name, 40) == 0 || name[0] == '\0') return;
  if (file_exists(name)) {
    char answer[3];
    if (read_line("File already exists.  Overwrite? [Y/N]", answer, 2) == 0) return;
    if (answer[0] != 'Y' && answer[0] != 'y') return;
  }
  to_upper(name);
  std::FILE* f = pc::dos_fopen(name, "w");
  char message[80];
  if (f == nullptr) {
    std::snprintf(message, sizeof message, "  Can't open '%s' ", name);
    show_message(message);
    return;
  }
  bool ok = write(f);
  ok = std::fclose(f) == 0 && ok;
  if (ok)
    std::snprintf(message, sizeof message, saved, name);
  else
    std::snprintf(message, sizeof message, "    Write error on %s", name);
  show_message(message);
}
