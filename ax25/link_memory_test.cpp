// The link when the heap runs out: text that finds no memory is dropped
// without a word, and a frame that cannot be made leaves its text queued
// for a later pass. The heap is made to refuse allocations of one chosen
// size (not under the sanitizer, which owns malloc there).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "tests/support/peer.h"

#if !defined(__SANITIZE_ADDRESS__)

extern "C" void* __libc_malloc(std::size_t n);                    // NOLINT(bugprone-reserved-identifier): glibc's own
extern "C" void* __libc_calloc(std::size_t n, std::size_t size);  // NOLINT(bugprone-reserved-identifier)
namespace {
std::size_t refused_size = 0;
}
extern "C" void* malloc(std::size_t n) {
  if (refused_size != 0 && n == refused_size) return nullptr;
  return __libc_malloc(n);
}
// The compiler may turn an allocation that is cleared at once into calloc.
extern "C" void* calloc(std::size_t n, std::size_t size) {
  if (refused_size != 0 && n * size == refused_size) return nullptr;
  return __libc_calloc(n, size);
}

namespace {

class LinkMemory : public ::testing::Test {
 protected:
  peer::Rig rig;
  void SetUp() override {
    rig.input(ax25_ref::command("REMOTE", peer::kStation, 0x3F));
    rig.sent();
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
  void TearDown() override { refused_size = 0; }
};

TEST_F(LinkMemory, TextWithoutMemoryIsDroppedAndStillAccepted) {
  link_send("before", 6);
  const std::string text(1234, 't');
  refused_size = sizeof(OutChunk) + 1234;
  EXPECT_EQ(link_send(text.data(), 1234), 0);
  refused_size = 0;
  link_send("after", 5);
  EXPECT_EQ(Link.out_queue.count, 11);
  link_tick();
  const std::vector<peer::Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].info, "beforeafter");
}

TEST_F(LinkMemory, AFrameWithoutMemoryWaitsForALaterPass) {
  Settings.paclen = 77;
  const std::string text(100, 'f');
  link_send(text.data(), 100);
  refused_size = sizeof(Frame) + 77;
  link_tick();
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(Link.out_queue.count, 100);
  EXPECT_EQ(Link.queued, 0);
  refused_size = 0;
  link_tick();
  const std::vector<peer::Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].info + sent[1].info, text);
}

}  // namespace

#endif
