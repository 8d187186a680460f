#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {
namespace {

std::string dir;

void remove_scratch() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

const std::string& scratch_dir() {
  if (dir.empty()) {
    std::string name = "/tmp/vek-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) broken("cannot make a scratch directory");
    dir = name;
    std::atexit(remove_scratch);
  }
  return dir;
}

InScratch::InScratch() : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
  if (previous_ < 0 || chdir(scratch_dir().c_str()) != 0) broken("cannot enter the scratch directory");
}

InScratch::~InScratch() {
  if (fchdir(previous_) != 0) broken("cannot leave the scratch directory");
  close(previous_);
}

std::string c_string(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.substr(0, text.find('\0'));
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen((scratch_dir() + "/" + name).c_str(), "wb");
  if (file == nullptr) broken("cannot write an input file");
  if (size > 0 && std::fwrite(data, 1, size, file) != size) broken("short write of an input file");
  std::fclose(file);
}

void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
