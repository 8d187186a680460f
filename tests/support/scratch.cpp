#include "tests/support/scratch.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace scratch {

namespace fs = std::filesystem;

std::string make_dir(const std::string& tag) {
  std::string pattern =
      (fs::temp_directory_path() / ("vek-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory for " + tag);
  return pattern;
}

Dir::Dir(const std::string& tag, bool enter) : path_(make_dir(tag)) {
  if (!enter) return;
  old_dir_ = fs::current_path().string();
  fs::current_path(path_);
}

Dir::~Dir() {
  std::error_code ec;
  if (!old_dir_.empty()) fs::current_path(old_dir_, ec);
  fs::remove_all(path_, ec);
}

}  // namespace scratch
