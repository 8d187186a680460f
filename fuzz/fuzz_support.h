// What the fuzz targets share: a scratch directory as the current
// directory for the whole run, and inputs as C strings or files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Creates the scratch directory on the first call; it is removed when the
// process ends.
const std::string& scratch_dir();
// Makes the scratch directory current while it lives (libFuzzer reads its
// corpus by relative names, so the directory is changed only around a run).
class InScratch {
 public:
  InScratch();
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  int previous_;
};
// The input as a C string: everything up to the first NUL.
std::string c_string(const std::uint8_t* data, std::size_t size);
// Writes the input to a file of the scratch directory, whole.
void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);
// Stops the target with a message when an invariant does not hold.
[[noreturn]] void broken(const char* what);
inline void check(bool holds, const char* what) {
  if (!holds) broken(what);
}

}  // namespace fuzz
