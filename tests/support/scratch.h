// Scratch directories for tests: fresh, private to the process (its pid in
// the name, so that tests running at the same time never share one), and
// removed with everything in them.
#pragma once
#include <string>

namespace scratch {

// A new empty directory /tmp/vek-TAG-PID-XXXXXX (TMPDIR honoured); throws
// std::runtime_error when none can be made. The caller removes it.
std::string make_dir(const std::string& tag);

// One scratch directory for the lifetime of the object; with `enter` it is
// also the current directory until then, and the old one comes back.
class Dir {
 public:
  explicit Dir(const std::string& tag, bool enter = false);
  ~Dir();
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string old_dir_;  // empty unless entered
};

}  // namespace scratch
