// Which port lines the modem routines work on, and where its activity shows.
#include "modem/modem_lines.h"

namespace {

constexpr PortLine kDefaultPtt = {0x378, 0x02, 0};
constexpr PortLine kDefaultTx = {0x378, 0x01, 0};
constexpr PortLine kDefaultCd = {0x379, 0x80, 0};
constexpr PortLine kDefaultRx = {0x379, 0x08, 0};
constexpr std::uint16_t kNoClockskew = 0;

struct LineState {
  ModemLines lines = {&kDefaultPtt, &kDefaultTx, &kDefaultCd, &kDefaultRx, &kNoClockskew};
  ModemActivity activity = nullptr;
  ModemStateRead modem_state = nullptr;
};

LineState state;

}  // namespace

void modem_lines_use(const ModemLines& lines) { state.lines = lines; }

const ModemLines& modem_lines() { return state.lines; }

void modem_lines_reset() { state = LineState{}; }

void modem_activity_use(ModemActivity show) { state.activity = show; }

void modem_activity(int tx, int rx) {
  if (state.activity != nullptr) state.activity(tx, rx);
}

void modem_state_use(ModemStateRead read) { state.modem_state = read; }

ModemState modem_state() {
  if (state.modem_state != nullptr) return state.modem_state();
  return ModemState{"", 1, 0, 0, 0, 0, 0, 0, 0};
}
