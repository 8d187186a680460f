// Driving a modem's printer-port lines as the program does, for tests of
// the frame modems on the virtual clock: a burst written to the transmit
// lines with interrupts off, and a reception read from the status lines.
//
//   frame_line::send(modem, 10000, hdlc_ref::encode_burst({f}, 10000));
//   auto heard = frame_line::listen(modem, 2.0);
//   hdlc_ref::decode_edges(heard.edges, hdlc_ref::kBitClocks).good_frames();
#pragma once
#include "pc/port_device.h"
#include "tests/support/hdlc_ref.h"

namespace frame_line {

// PTT keyed at `key_up`, the transmit line toggled at each edge, PTT
// dropped a bit after the last; data bit 0 is TXD, bit 1 PTT. Interrupts
// are off meanwhile. Returns the moment of the drop.
pc::Clocks send(pc::PortDevice& modem, pc::Clocks key_up, const hdlc_ref::Edges& edges);

struct Heard {
  bool carrier = false;       // a burst came
  pc::Clocks carrier_on = 0;  // the read that saw it first
  pc::Clocks carrier_off = 0;
  hdlc_ref::Edges edges;  // receive-data changes, as read
};
// Reads the status lines as an idle program would (interrupts on, a read
// every millisecond of PC time, with real time passing for the far side)
// until carrier comes or `seconds` of real time pass; then, with
// interrupts off, every 50 clocks until carrier goes. PC time continues
// from the latest moment used on this modem (`from`).
Heard listen(pc::PortDevice& modem, double seconds, pc::Clocks* from);

}  // namespace frame_line
