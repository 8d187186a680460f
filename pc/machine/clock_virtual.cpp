// The virtual clock: PC time moves only when the CPU spends it.
#include "pc/board.h"
#include "pc/machine.h"

namespace pc {

void VirtualClock::idle() { spend(kIdleStep); }

}  // namespace pc
