// Driving the lines (see frame_line.h).
#include "tests/support/frame_line.h"

#include <chrono>
#include <thread>

#include "pc/pc.h"

namespace frame_line {

pc::Clocks send(pc::PortDevice& modem, pc::Clocks key_up, const hdlc_ref::Edges& edges) {
  std::uint8_t txd = 0;
  modem.write_data(key_up, 0x02);
  pc::cli();
  for (pc::Clocks e : edges) {
    txd ^= 1;
    modem.write_data(e, static_cast<std::uint8_t>(0x02 | txd));
  }
  const pc::Clocks down = (edges.empty() ? key_up : edges.back()) + 994;
  modem.write_data(down, txd);
  pc::sti();
  return down;
}

Heard listen(pc::PortDevice& modem, double seconds, pc::Clocks* from) {
  Heard h;
  pc::Clocks t = *from;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint8_t s = modem.read_status(t);
  while ((s & 0x80) != 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    t += 1193;
    s = modem.read_status(t);
  }
  *from = t;
  if ((s & 0x80) != 0) return h;
  h.carrier = true;
  h.carrier_on = t;
  pc::cli();
  bool level = (s & 0x08) != 0;
  // A burst of 8 frames of 400 bytes lasts under 25 s.
  for (int i = 0; i < 1000000 && (s & 0x80) == 0; ++i) {
    t += 50;
    s = modem.read_status(t);
    const bool now = (s & 0x08) != 0;
    if (now != level) h.edges.push_back(t);
    level = now;
  }
  pc::sti();
  h.carrier_off = t;
  *from = t;
  return h;
}

}  // namespace frame_line
