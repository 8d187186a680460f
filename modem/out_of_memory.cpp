// The stop for an exhausted heap, as the program above sets it.
#include "modem/out_of_memory.h"

#include <cstdlib>

namespace {

OutOfMemoryStop stop_hook = nullptr;

}  // namespace

void out_of_memory_use(OutOfMemoryStop stop) { stop_hook = stop; }

void out_of_memory() {
  if (stop_hook != nullptr) stop_hook();
  // Nothing may go on without the memory it asked for.
  std::abort();
}
