// The link record, its counters, and the byte queue of outgoing text.
#include <cstdlib>
#include <cstring>

#include "ax25/address.h"
#include "ax25/link.h"
#include "remote/line_ends.h"

LinkRecord Link;
std::uint32_t rx_rej_frames;
std::uint32_t rx_frmr_frames;

int link_connected(const LinkRecord& link) {
  return link.state == LINK_CONNECTED || link.state == LINK_RECOVERY ? 1 : 0;
}

int link_own_frame(const LinkRecord& link, const Frame* frame) {
  const Address& remote = link.path.dest;
  const Address& own = link.path.source;
  const bool in = addr_differs(frame->source, remote) == 0 && addr_differs(frame->dest, own) == 0;
  const bool out = addr_differs(frame->source, own) == 0 && addr_differs(frame->dest, remote) == 0;
  return in || out ? 1 : 0;
}

int link_send(LinkRecord& link, const std::uint8_t* data, std::uint16_t length) {
  if (!link_connected(link)) return 1;
  if (length == 0) return 0;
  OutQueue& q = link.out_queue;
  // Text that would wrap the count is dropped like text that finds no
  // memory, so the count always matches the chunks.
  if (q.count > 0xFFFFFFFFu - length) return 0;
  auto* chunk = static_cast<OutChunk*>(std::malloc(sizeof(OutChunk) + length));
  if (chunk == nullptr) return 0;
  chunk->older = q.newest;
  chunk->length = length;
  std::memcpy(chunk->bytes(), data, length);
  lf_to_cr(chunk->bytes(), length);
  q.newest = chunk;
  q.count += length;
  return 0;
}

std::uint16_t out_queue_take(LinkRecord& link, std::uint8_t* out, std::uint16_t n) {
  OutQueue& q = link.out_queue;
  std::uint16_t taken = 0;
  while (taken < n && q.newest != nullptr) {
    // The oldest chunk is the last of the list; keep the link that points at it.
    OutChunk** older = &q.newest;
    while ((*older)->older != nullptr) older = &(*older)->older;
    OutChunk* oldest = *older;
    const std::uint16_t want = static_cast<std::uint16_t>(n - taken);
    if (oldest->length <= want) {
      std::memcpy(out + taken, oldest->bytes(), oldest->length);
      taken = static_cast<std::uint16_t>(taken + oldest->length);
      *older = nullptr;
      std::free(oldest);
    } else {
      std::memcpy(out + taken, oldest->bytes(), want);
      oldest->length = static_cast<std::uint16_t>(oldest->length - want);
      std::memmove(oldest->bytes(), oldest->bytes() + want, oldest->length);
      taken = n;
    }
  }
  q.count -= taken;
  return taken;
}

void out_queue_free(LinkRecord& link) {
  OutQueue& q = link.out_queue;
  while (q.newest != nullptr) {
    OutChunk* older = q.newest->older;
    std::free(q.newest);
    q.newest = older;
  }
  q.count = 0;
}

void link_record_reset() {
  out_queue_free(Link);
  for (Frame*& entry : Link.send_window) frame_free(entry);
  Link = LinkRecord{};
  rx_rej_frames = 0;
  rx_frmr_frames = 0;
}
