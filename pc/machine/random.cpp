// rand() as the DOS C compilers had it: the same sequence from seed 1 at
// every boot.
#include "pc/board.h"
#include "pc/pc.h"

namespace pc {
namespace {

struct Random {
  std::uint32_t next = 1;
};

Random random_state;

}  // namespace

void random_reset() { random_state = Random{}; }

int random15() {
  random_state.next = random_state.next * 214013u + 2531011u;
  return static_cast<int>((random_state.next >> 16) & 0x7FFF);
}

}  // namespace pc
