// A frame from the air through the whole receive path: the FCS check, the
// receive dispatch, the heard list, the monitor with its NET/ROM decoding,
// and the state machine in each link state, I frames outstanding. The
// first byte picks the situation, the rest is the frame (in a heap block
// of its own size, so a read past it is caught). Afterwards the link record
// holds its invariants and every frame the program queued parses again.
#include <cstdint>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "fuzz/fuzz_station.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/hdlc_ref.h"
#include "ui/keyboard.h"

namespace {

// Bits of the first byte.
constexpr int kStateMask = 0x07;      // 0..4 the link state to start from
constexpr int kOutstandingShift = 3;  // 0..7 I frames sent and not acknowledged
constexpr int kKeepFcs = 0x40;        // the frame carries its own FCS (else a right one is added)
constexpr int kShowBad = 0x80;        // bad frames are shown too; with kKeepFcs: a prompt is open

void connect_with(int outstanding) {
  Link.path.source = Settings.mycall;
  Link.path.pid = 0xF0;
  Frame path{};
  parse_path(fuzz::kRemote, path);
  Link.path.dest = path.dest;
  Link.path.ndigis = 0;
  link_connect();
  fuzz::station_receive(ax25_ref::response(fuzz::kRemote, fuzz::kMyCall, CTL_UA | PF));
  for (int i = 0; i < outstanding; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    link_send(line.c_str(), static_cast<std::uint16_t>(line.size()));
    link_tick();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0];
  radio::TestAir air;
  fuzz::station_boot(air);
  const int state = (mode & kStateMask) % 5;
  const int outstanding = (mode >> kOutstandingShift) & 7;
  if (state != LINK_DISCONNECTED) connect_with(state == LINK_CONNECTING ? 0 : outstanding);
  if (state == LINK_CONNECTING) {
    link_disconnect();
    link_disconnect();
    link_connect();
  } else if (state == LINK_DISCONNECTING) {
    link_disconnect();
  } else if (state == LINK_RECOVERY) {
    t1_expiry(Link);
  }
  fuzz::check(Link.state == state, "the situation set up");
  if (state == LINK_CONNECTED || state == LINK_RECOVERY)
    fuzz::check(Link.unacked == outstanding, "I frames outstanding");
  fuzz::check_link();
  fuzz::station_sent();

  if ((mode & kShowBad) != 0 && (mode & kKeepFcs) == 0) show_bad_frames = 1;
  if ((mode & kShowBad) != 0 && (mode & kKeepFcs) != 0) prompt_active = 1;
  std::vector<std::uint8_t> frame(data + 1, data + size);
  if ((mode & kKeepFcs) == 0) frame = hdlc_ref::with_fcs(frame);
  if (frame.size() > 402) frame.resize(402);  // the receiver's buffers hold no more
  fuzz::station_receive(frame);
  fuzz::check_link();
  link_tick();
  fuzz::check_link();
  fuzz::station_sent();
  // A timer expiry on top of whatever the frame did.
  link_timeout();
  fuzz::check_link();
  fuzz::station_sent();
  return 0;
}
