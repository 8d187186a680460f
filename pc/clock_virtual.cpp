// The virtual clock: PC time moves only when the CPU spends it.
#include "pc/board.h"
#include "pc/machine.h"

namespace pc {
namespace {

class VirtualClock final : public Clock {
 public:
  Clocks now() override { return now_; }
  void spend(Clocks n) override { now_ += n; }
  void interrupts_changed(bool /*enabled*/) override {}
  void idle() override { now_ += kIdleStep; }

 private:
  Clocks now_ = 0;
};

}  // namespace

Clock* make_virtual_clock() { return new VirtualClock; }

}  // namespace pc
