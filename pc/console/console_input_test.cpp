// Keys from a descriptor into the BIOS buffer: held back in order while the
// console holds them (a terminal too small to show what they do).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pc/console/host_side.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

TEST(ConsoleInput, HeldKeysWaitInOrderAndNoneIsLost) {
  pc::boot_virtual();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pc::KeyInput in;
  pc::key_input_start(in, fds[0]);
  const std::string typed = "the quick brown fox jumps over the lazy dog";
  ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  in.held = true;
  for (int i = 0; i < 3; ++i) pc::key_input_poll(in, 5, {});
  EXPECT_EQ(pc::key_buffer_count(), 0);
  in.held = false;
  std::string got;
  while (got.size() < typed.size()) {
    pc::key_input_poll(in, 5, {});
    ASSERT_GT(pc::key_buffer_count(), 0);
    while (pc::key_buffer_count() > 0) got += static_cast<char>(pc::int16_read_key() & 0xFF);
  }
  EXPECT_EQ(got, typed);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
