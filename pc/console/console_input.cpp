// Keys from a descriptor (the terminal, or a headless run's standard input)
// into the BIOS keyboard buffer, through the one decoder both use.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "pc/board.h"
#include "pc/console/host_side.h"
#include "pc/machine.h"
#include "pc/machine/host_time.h"

namespace pc {
namespace {

constexpr std::int64_t kEscapeDelayNs = static_cast<std::int64_t>(kEscapeDelayMs) * 1000000;
constexpr std::int64_t kPollIntervalNs = 1000000;

void enqueue(KeyInput& in, const std::uint16_t* codes, int n) {
  for (int i = 0; i < n; ++i) {
    if (in.queue_count == static_cast<int>(in.queue.size())) return;
    in.queue[(in.queue_head + in.queue_count) % in.queue.size()] = codes[i];
    ++in.queue_count;
  }
}

void move_to_bios(KeyInput& in) {
  if (in.held) return;
  while (in.queue_count > 0 && key_buffer_push(in.queue[in.queue_head])) {
    in.queue_head = (in.queue_head + 1) % static_cast<int>(in.queue.size());
    --in.queue_count;
  }
}

void flush_pending(KeyInput& in) {
  std::uint16_t out[4];
  enqueue(in, out, key_decode_flush(in.decoder, out));
}

// A lone ESC becomes the ESC key once the delay has passed.
void settle_escape(KeyInput& in) {
  if (key_decode_pending(in.decoder) && (in.ended || monotonic_ns() - in.last_byte_ns >= kEscapeDelayNs))
    flush_pending(in);
}

void read_some(KeyInput& in, int max_bytes) {
  std::uint8_t bytes[64];
  const ssize_t n = read(in.fd, bytes, static_cast<std::size_t>(std::min<int>(max_bytes, sizeof bytes)));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    in.ended = true;
    return;
  }
  std::uint16_t out[4];
  for (ssize_t i = 0; i < n; ++i) enqueue(in, out, key_decode_byte(in.decoder, bytes[i], out));
  in.last_byte_ns = monotonic_ns();
  // A character no PC key gives is answered as the keyboard BIOS answers a
  // key it cannot take: with a beep, so that it is not lost unnoticed.
  for (; in.decoder.refused > 0; --in.decoder.refused) bios_beep();
}

}  // namespace

void key_input_start(KeyInput& input, int fd) {
  input = KeyInput{};
  input.fd = fd;
  input.ended = fd < 0;
}

void key_input_poll(KeyInput& in, int timeout_ms, std::span<const int> wake) {
  move_to_bios(in);
  settle_escape(in);
  // A key test that does not wait looks at the descriptor at most once a
  // millisecond: a busy program's key tests then cost no system call.
  const std::int64_t now = monotonic_ns();
  if (timeout_ms <= 0 && now - in.last_poll_ns < kPollIntervalNs) return;
  if (key_decode_pending(in.decoder)) {
    const std::int64_t left_ns = in.last_byte_ns + kEscapeDelayNs - monotonic_ns();
    timeout_ms = std::min(timeout_ms, static_cast<int>(std::max<std::int64_t>(0, (left_ns + 999999) / 1000000)));
  }
  // Each byte gives at most two codes: read only what has room.
  const int room_bytes = (static_cast<int>(in.queue.size()) - in.queue_count) / 2;
  constexpr int kMaxWake = 8;
  pollfd fds[1 + kMaxWake];
  int count = 0;
  int input_slot = -1;
  if (!in.ended && room_bytes > 0) {
    input_slot = count;
    fds[count++] = pollfd{in.fd, POLLIN, 0};
  }
  for (const int fd : wake) {
    if (fd >= 0 && count < 1 + kMaxWake) fds[count++] = pollfd{fd, POLLIN, 0};
  }
  const int ready = poll(count > 0 ? fds : nullptr, static_cast<nfds_t>(count), std::max(timeout_ms, 0));
  in.last_poll_ns = monotonic_ns();
  if (ready > 0 && input_slot >= 0) {
    const short events = fds[input_slot].revents;
    if (events & POLLNVAL) {
      in.ended = true;
    } else if (events & (POLLIN | POLLHUP | POLLERR)) {
      read_some(in, room_bytes);
    }
  }
  settle_escape(in);
  move_to_bios(in);
}

}  // namespace pc
