// Outgoing text: the byte queue, cutting into I frames, the window, the
// acknowledgements and the indicator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "pc/machine.h"
#include "tests/support/peer.h"

namespace {

using ax25_ref::command;
using ax25_ref::response;
using peer::Heard;

constexpr const char* REMOTE = "REMOTE";

std::string indicator() { return pc::row_text(23).size() >= 71 ? pc::row_text(23).substr(63, 8) : ""; }

class LinkWindow : public ::testing::Test {
 protected:
  peer::Rig rig;

  void connected() {
    rig.input(command(REMOTE, peer::kStation, 0x3F));
    rig.sent();
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
  std::vector<Heard> pass() {
    link_tick();
    return rig.sent();
  }
  void rr(int nr, bool final = false) {
    rig.input(response(REMOTE, peer::kStation, static_cast<std::uint8_t>(0x01 | (final ? 0x10 : 0) | nr << 5)));
  }
  // The text of the queue, taken out.
  std::string drain_queue() {
    std::string s;
    std::uint8_t buf[64];
    std::uint16_t n;
    while ((n = out_queue_take(buf, sizeof buf)) > 0) s.append(reinterpret_cast<char*>(buf), n);
    return s;
  }
};

TEST_F(LinkWindow, ThreeHundredBytesGoAsThreeFramesInOnePass) {
  connected();
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_EQ(link_send(text.data(), 300), 0);
  const std::vector<Heard> sent = pass();
  ASSERT_EQ(sent.size(), 3u) << peer::describe(sent);
  const std::size_t sizes[] = {128, 128, 44};
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sent[i].is_i());
    EXPECT_EQ(sent[i].ns(), i);
    EXPECT_EQ(sent[i].nr(), 0);
    EXPECT_FALSE(sent[i].pf());
    EXPECT_EQ(sent[i].cmdresp, 1);
    EXPECT_EQ(sent[i].pid, 0xF0);
    EXPECT_EQ(sent[i].info.size(), sizes[i]);
    joined += sent[i].info;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(indicator(), "***-----");
  for (int col = 63; col < 71; ++col) EXPECT_EQ(pc::cell(23, col).attr, 0x70);
  EXPECT_EQ(Link.unacked, 3);
  EXPECT_NE(Link.t1_deadline, 0u);
}

TEST_F(LinkWindow, MaxframeTwoHoldsTheRestUntilAnAcknowledgement) {
  Settings.maxframe = 2;
  connected();
  const std::string text(300, 'x');
  link_send(text.data(), 300);
  std::vector<Heard> sent = pass();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Link.out_queue.count, 44);
  EXPECT_EQ(window_full(), 1);
  EXPECT_TRUE(pass().empty());
  rr(1);
  EXPECT_EQ(window_full(), 0);
  sent = pass();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ns(), 2);
  EXPECT_EQ(sent[0].info.size(), 44u);
  EXPECT_EQ(Link.out_queue.count, 0);
}

TEST_F(LinkWindow, LineFeedsTravelAsCarriageReturnsCallerKeepsItsBuffer) {
  connected();
  char line[] = "one\ntwo\n";
  link_send(line, 8);
  EXPECT_STREQ(line, "one\ntwo\n");
  const std::vector<Heard> sent = pass();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].info, "one\rtwo\r");
}

TEST_F(LinkWindow, AcknowledgementsFreeTheFramesBeforeTheirNr) {
  Settings.check = 30;
  connected();
  const std::string text(300, 'y');
  link_send(text.data(), 300);
  pass();
  const std::uint32_t t1_first = Link.t1_deadline;
  pc::set_bios_ticks(pc::bios_ticks() + 5);
  rr(2);
  EXPECT_EQ(Link.send_window[0], nullptr);
  EXPECT_EQ(Link.send_window[1], nullptr);
  EXPECT_NE(Link.send_window[2], nullptr);
  EXPECT_EQ(Link.unacked, 1);
  EXPECT_EQ(Link.queued, 1);
  EXPECT_GT(Link.t1_deadline, t1_first);  // restarted for frame 2
  EXPECT_EQ(indicator(), "--*-----");
  rr(3);
  EXPECT_EQ(Link.send_window[2], nullptr);
  EXPECT_EQ(Link.unacked, 0);
  EXPECT_EQ(Link.t1_deadline, 0u);
  EXPECT_NE(Link.t3_deadline, 0u);
  EXPECT_EQ(indicator(), "--------");
}

TEST_F(LinkWindow, AnNrOutsideTheSentFramesIsIgnored) {
  Settings.maxframe = 7;
  connected();
  const std::string text(300, 'z');
  link_send(text.data(), 300);
  link_tick();  // frames 0, 1, 2 out
  rig.sent();
  const std::uint32_t t1 = Link.t1_deadline;
  for (int nr : {4, 5, 7}) {
    rr(nr);
    EXPECT_EQ(Link.unacked, 3);
    EXPECT_EQ(Link.queued, 3);
    EXPECT_EQ(Link.t1_deadline, t1);
  }
  // Made but not sent (the remote busy): an N(R) covering them frees nothing.
  rig.input(response(REMOTE, peer::kStation, 0x65));  // RNR N(R) 3
  link_send("more", 4);
  link_tick();
  ASSERT_EQ(Link.queued, 1);
  rr(4);
  EXPECT_EQ(Link.queued, 1);
  EXPECT_NE(Link.send_window[3], nullptr);
}

TEST_F(LinkWindow, RejectRewindsAndResendsWithTheCurrentNr) {
  connected();
  link_send("ab", 2);
  link_send("cd", 2);
  link_tick();  // frames 0 and 1 (one frame: text of a pass travels together)
  rig.sent();
  rr(1);
  link_send(std::string(300, 'q').data(), 300);
  std::vector<Heard> sent = pass();  // frames 1, 2, 3 ... and a frame of 44
  ASSERT_EQ(Link.unacked, 3);
  // Two frames arrive from the remote meanwhile; its REJ says N(R) 2.
  rig.input(command(REMOTE, peer::kStation, 0x20, "x"));  // N(R) 1, N(S) 0
  rig.input(command(REMOTE, peer::kStation, 0x22, "y"));  // N(R) 1, N(S) 1
  rig.input(response(REMOTE, peer::kStation, 0x49));      // REJ N(R) 2
  EXPECT_EQ(rx_rej_frames, 1u);
  EXPECT_EQ(Link.send_window[1], nullptr);
  sent = pass();
  ASSERT_EQ(sent.size(), 2u) << peer::describe(sent);
  EXPECT_EQ(sent[0].ns(), 2);
  EXPECT_EQ(sent[1].ns(), 3);
  for (const Heard& h : sent) EXPECT_EQ(h.nr(), 2);  // not the 0 they first carried
  EXPECT_EQ(Link.ack_pending, 0);                    // the I frames carried the acknowledgement
}

TEST_F(LinkWindow, RemoteBusyHoldsEveryFrameButFramesAreStillMade) {
  Settings.maxframe = 3;
  connected();
  link_send("first", 5);
  pass();
  rig.input(response(REMOTE, peer::kStation, 0x05));  // RNR N(R) 0
  EXPECT_EQ(Link.remote_busy, 1);
  for (int i = 0; i < 5; ++i) link_send(std::string(200, 'b').data(), 200);
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(Link.queued, 3);
  EXPECT_EQ(Link.unacked, 1);
  EXPECT_EQ(Link.out_queue.count, 1000 - 2 * 128);
  // A poll is still answered, and the poll of T1 still goes out.
  link_timer_event(1);
  std::vector<Heard> sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x11);
  rr(1, true);  // ready again, frame 0 acknowledged
  sent = pass();
  ASSERT_EQ(sent.size(), 3u) << peer::describe(sent);
  EXPECT_EQ(sent[0].ns(), 1);
}

TEST_F(LinkWindow, TextIsRefusedWithoutAConnection) {
  EXPECT_EQ(link_send("a", 1), 1);
  Link.path = Frame{};
  parse_path(REMOTE, Link.path);
  Link.path.source = Settings.mycall;
  link_connect();
  EXPECT_EQ(link_send("a", 1), 1);
  rig.input(response(REMOTE, peer::kStation, 0x73));
  EXPECT_EQ(link_send("a", 1), 0);
  link_disconnect();
  EXPECT_EQ(link_send("b", 1), 1);
  EXPECT_EQ(Link.out_queue.count, 1);
}

TEST_F(LinkWindow, DisconnectionFreesEverythingAndSendsNothingMore) {
  Settings.maxframe = 2;
  connected();
  link_send(std::string(600, 'd').data(), 600);
  pass();
  ASSERT_EQ(Link.queued, 2);
  ASSERT_GT(Link.out_queue.count, 0);
  link_disconnect();
  std::vector<Heard> sent = pass();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x43);  // the DISC only
  rig.input(response(REMOTE, peer::kStation, 0x73));
  EXPECT_EQ(Link.state, LINK_DISCONNECTED);
  EXPECT_EQ(Link.queued, 0);
  EXPECT_EQ(Link.unacked, 0);
  EXPECT_EQ(Link.out_queue.count, 0);
  EXPECT_EQ(Link.out_queue.newest, nullptr);
  for (Frame* f : Link.send_window) EXPECT_EQ(f, nullptr);
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(indicator(), "");
}

TEST_F(LinkWindow, AnIFrameInTheSamePassCarriesTheAcknowledgement) {
  connected();
  rig.input(command(REMOTE, peer::kStation, 0x00, "hello\r"));
  EXPECT_EQ(Link.ack_pending, 0x01);
  link_send("reply\n", 6);
  const std::vector<Heard> sent = pass();
  ASSERT_EQ(sent.size(), 1u) << peer::describe(sent);
  EXPECT_TRUE(sent[0].is_i());
  EXPECT_EQ(sent[0].nr(), 1);
}

TEST_F(LinkWindow, AnOwedAcknowledgementAloneGoesAsRr) {
  connected();
  rig.input(command(REMOTE, peer::kStation, 0x00, "hello\r"));
  const std::vector<Heard> sent = pass();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, 0x21);
  EXPECT_EQ(sent[0].cmdresp, 2);
}

// ---- The byte queue ---------------------------------------------------------

TEST_F(LinkWindow, QueueGivesBytesInOrderAcrossPartlyTakenChunks) {
  connected();
  link_send("abcdefghij", 10);
  link_send("", 0);
  link_send("KLM", 3);
  link_send("nopqrstuvwxyz", 13);
  EXPECT_EQ(Link.out_queue.count, 26);
  std::uint8_t buf[32] = {};
  // Takes that end inside a chunk and start inside it again.
  const std::uint16_t takes[] = {4, 4, 5, 1, 30};
  const char* const expect[] = {"abcd", "efgh", "ijKLM", "n", "opqrstuvwxyz"};
  for (int i = 0; i < 5; ++i) {
    const std::uint16_t n = out_queue_take(buf, takes[i]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), expect[i]);
  }
  EXPECT_EQ(Link.out_queue.count, 0);
  EXPECT_EQ(Link.out_queue.newest, nullptr);
  EXPECT_EQ(out_queue_take(buf, 5), 0);
}

TEST_F(LinkWindow, QueueMovesTheRestOfALargeChunkSafely) {
  connected();
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('A' + i % 23);
  link_send(text.data(), 1000);
  std::string out;
  std::uint8_t buf[7];
  std::uint16_t n;
  while ((n = out_queue_take(buf, 7)) > 0) out.append(reinterpret_cast<char*>(buf), n);
  EXPECT_EQ(out, text);
}

TEST_F(LinkWindow, QueueHoldsTextPastSixteenBitsWhole) {
  connected();
  const std::string first(40000, 'x'), second(40000, 'y');
  EXPECT_EQ(link_send(first.data(), 40000), 0);
  EXPECT_EQ(link_send(second.data(), 40000), 0);
  EXPECT_EQ(Link.out_queue.count, 80000u);
  EXPECT_EQ(drain_queue(), first + second);
}

}  // namespace
