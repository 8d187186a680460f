#include "tests/support/sweep.h"

#include <cstdlib>
#include <cstring>

namespace sweep {

bool full() {
  const char* v = std::getenv("VEK_FULL_SWEEPS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace sweep
