// The frame record: allocation, classification, parsing from a received
// RawFrame and building into one for the transmit queue.
#include "ax25/frame.h"

#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "modem/tx.h"

namespace {

constexpr int ADDR_LEN = 7;
constexpr int MAX_INFO = 256;
constexpr int FCS_LEN = 2;

bool type_has_pid(std::uint8_t type) { return type == FT_I || type == FT_UI; }

// Character bytes as they are; of the SSID byte only the SSID bits.
void take_address(const std::uint8_t* from, Address& to) {
  std::memcpy(to.data(), from, 6);
  to[6] = static_cast<std::uint8_t>(from[6] & 0x1E);
}

// An address into a frame being built. Bit 0 of a character byte is the
// extension bit's place in the layout: a call taken as it came from the
// air may carry it, and sent back so it would end the address field early
// for a receiver that looks at every byte.
void put_address(std::uint8_t* to, const Address& from) {
  for (int i = 0; i < 6; ++i) to[i] = static_cast<std::uint8_t>(from[i] & 0xFE);
  to[6] = from[6];
}

}  // namespace

Frame* frame_alloc(int n) {
  if (n < 0) return nullptr;
  std::size_t size = sizeof(Frame) + static_cast<std::size_t>(n);
  auto* frame = static_cast<Frame*>(std::malloc(size));
  if (frame != nullptr) std::memset(static_cast<void*>(frame), 0, size);
  return frame;
}

void frame_free(Frame* frame) { std::free(frame); }

std::uint8_t frame_type(std::uint8_t control) {
  if ((control & 0x01) == 0) return FT_I;
  if ((control & 0x03) == 0x01) return static_cast<std::uint8_t>(control & 0x0F);
  return static_cast<std::uint8_t>(control & 0xEF);
}

Frame* frame_parse(const RawFrame* raw) {
  const int length = raw->length;
  if (length < 14 + 1 + FCS_LEN) return nullptr;
  const std::uint8_t* b = raw->bytes();
  // Header bytes may only come from before the FCS; a header that runs
  // into it is rejected before anything past the frame is read.
  const int end = length - FCS_LEN;

  Frame header{};
  take_address(b, header.dest);
  const bool dest_c = (b[6] & 0x80) != 0;
  take_address(b + ADDR_LEN, header.source);
  const bool source_c = (b[ADDR_LEN + 6] & 0x80) != 0;
  header.cmdresp = dest_c == source_c ? 0 : (dest_c ? CMD : RESP);

  int pos = 2 * ADDR_LEN;
  int count = 0;
  std::uint8_t last_ssid = b[ADDR_LEN + 6];
  while ((last_ssid & 0x01) == 0) {
    if (count == MAX_DIGIS) return nullptr;  // a seventh digipeater
    if (pos + ADDR_LEN > end) return nullptr;
    take_address(b + pos, header.digis[count]);
    last_ssid = b[pos + 6];
    header.repeated[count] = static_cast<std::uint8_t>(last_ssid & 0x80);
    pos += ADDR_LEN;
    ++count;
  }
  header.ndigis = static_cast<std::int16_t>(count);

  if (pos + 1 > end) return nullptr;
  header.control = b[pos++];
  if (type_has_pid(frame_type(header.control))) {
    if (pos + 1 > end) return nullptr;
    header.pid = b[pos++];
  }

  const int info_len = end - pos;
  if (info_len < 0 || info_len > MAX_INFO) return nullptr;
  header.info_len = static_cast<std::int16_t>(info_len);

  Frame* frame = frame_alloc(info_len);
  if (frame == nullptr) return nullptr;
  std::memcpy(static_cast<void*>(frame), &header, sizeof header);
  if (info_len > 0) std::memcpy(frame->info(), b + pos, static_cast<std::size_t>(info_len));
  return frame;
}

void frame_send(const Frame* frame) {
  const bool with_pid = type_has_pid(frame_type(frame->control));
  const int ndigis = frame->ndigis;
  const int info_len = frame->info_len;
  const int length = 2 * ADDR_LEN + ADDR_LEN * ndigis + 1 + (with_pid ? 1 : 0) + info_len + FCS_LEN;

  auto* raw = static_cast<RawFrame*>(std::malloc(2 + static_cast<std::size_t>(length)));
  // Without memory the frame goes unsent, as with a full queue: the retry
  // timer of the link covers it, and a beacon is simply missed.
  if (raw == nullptr) return;
  raw->length = static_cast<std::uint16_t>(length);
  std::uint8_t* b = raw->bytes();

  put_address(b, frame->dest);
  put_address(b + ADDR_LEN, frame->source);
  if (frame->cmdresp == CMD)
    b[6] = static_cast<std::uint8_t>(b[6] | 0x80);
  else
    b[ADDR_LEN + 6] = static_cast<std::uint8_t>(b[ADDR_LEN + 6] | 0x80);
  int pos = 2 * ADDR_LEN;
  for (int i = 0; i < ndigis; ++i) {
    put_address(b + pos, frame->digis[i]);
    pos += ADDR_LEN;
  }
  b[pos - 1] = static_cast<std::uint8_t>(b[pos - 1] | 0x01);
  b[pos++] = frame->control;
  if (with_pid) b[pos++] = frame->pid;
  // The length counts the info whatever the type, so it is always written:
  // no byte of the frame is left unset.
  if (info_len > 0) std::memcpy(b + pos, frame->info(), static_cast<std::size_t>(info_len));
  pos += info_len;
  b[pos] = 0;
  b[pos + 1] = 0;
  tx_queue_frame(raw);
}

int frame_for_me(const Frame* frame) {
  if (addr_differs(frame->dest, Settings.mycall) != 0) return 0;
  for (int i = 0; i < frame->ndigis; ++i)
    if (frame->repeated[i] == 0) return 0;
  return 1;
}
