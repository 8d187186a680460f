#include "fuzz/fuzz_station.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "fuzz/fuzz_support.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "tests/support/hdlc_ref.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/video.h"

namespace fuzz {

void station_boot(radio::TestAir& air) {
  pc::boot_virtual();
  program_boot();
  pc::attach_port_device(&air);
  settings_defaults();
  parse_call(kMyCall, Settings.mycall);
  Settings.txdelay = 2;
  video_init();
  rx_buffers_init();
  tx_queue_reset();
  window_clear();
  heard_init();
  capture_init();
}

void station_receive(const std::vector<std::uint8_t>& bytes) {
  auto* raw = static_cast<RawFrame*>(std::malloc(sizeof(RawFrame) + bytes.size()));
  check(raw != nullptr, "memory for the frame");
  raw->length = static_cast<std::uint16_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(raw->bytes(), bytes.data(), bytes.size());
  // As the receiver hands frames over.
  if (fcs_check(raw) == 1 || show_bad_frames != 0) frame_received(raw);
  std::free(raw);
}

void station_receive(const ax25_ref::Frame& frame) { station_receive(ax25_ref::encode(frame)); }

namespace {

// The framing of a frame to send: whole addresses (two to eight), bit 0
// only in the last address byte, a control byte, a PID for I and UI, and
// a good FCS.
bool framed(const RawFrame* raw) {
  const std::uint8_t* b = raw->bytes();
  const int n = raw->length - 2;
  int end = 0;
  while (end + 7 <= n && (b[end + 6] & 0x01) == 0) end += 7;
  end += 7;
  if (end > n || end < 14 || end > 56) return false;
  for (int i = 0; i < end - 1; ++i)
    if ((b[i] & 0x01) != 0) return false;
  if (end + 1 > n) return false;
  const bool pid = ax25_ref::control_has_pid(b[end]);
  if (pid && end + 2 > n) return false;
  return hdlc_ref::fcs_ok(std::vector<std::uint8_t>(b, b + raw->length));
}

}  // namespace

std::vector<ax25_ref::Decoded> station_sent() {
  std::vector<ax25_ref::Decoded> frames;
  for (int i = 0; const RawFrame* raw = tx_queued_frame(i); ++i) {
    ax25_ref::Decoded d;
    std::string why;
    const bool parses = ax25_ref::decode(raw->bytes(), raw->length, d, true, &why);
    // An answer carries the calls as they were heard, whatever their text:
    // only its framing is the program's.
    if (!parses && why == "character after a blank in a call" && framed(raw)) continue;
    if (!parses) {
      std::fprintf(stderr, "frame queued:");
      for (int k = 0; k < raw->length; ++k) std::fprintf(stderr, " %02x", raw->bytes()[k]);
      std::fprintf(stderr, "\n%s\n", why.c_str());
      broken("every frame queued parses");
    }
    check(d.fcs_ok, "every frame queued has a good FCS");
    check(d.info.size() <= 256, "at most 256 info bytes");
    check(d.digis.size() <= 6, "at most six digipeaters");
    check(!d.has_pid || d.pid == 0xF0, "PID 0xF0 on every I and UI frame sent");
    frames.push_back(std::move(d));
  }
  tx_reset();
  return frames;
}

void check_link() {
  check(Link.state <= LINK_RECOVERY, "link state in range");
  check(Link.send_next < 8 && Link.recv_next < 8 && Link.queue_next < 8, "sequence numbers modulo 8");
  check(Link.unacked <= Link.queued, "no more unacknowledged frames than held");
  check(Link.queued <= Settings.maxframe, "no more frames held than maxframe");
  const int oldest = (Link.send_next - Link.unacked) & 7;
  for (int k = 0; k < WINDOW_SIZE; ++k) {
    const bool held = ((k - oldest) & 7) < Link.queued;
    check((Link.send_window[k] != nullptr) == held, "window frames in consecutive entries");
  }
  check(((oldest + Link.queued) & 7) == Link.queue_next, "the next new frame follows the held ones");
  int bytes = 0;
  for (OutChunk* c = Link.out_queue.newest; c != nullptr; c = c->older) bytes += c->length;
  check(bytes == Link.out_queue.count, "byte queue count is its chunks' sum");
  if (Link.state == LINK_DISCONNECTED) {
    check(Link.queued == 0 && Link.out_queue.count == 0, "nothing held while disconnected");
    check(Link.t1_deadline == 0 && Link.t3_deadline == 0, "no timers while disconnected");
  }
}

}  // namespace fuzz
