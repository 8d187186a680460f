// The frame record: classification, parsing of frames from the air, the
// station's own address test, building for the transmit queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "radio/sim/test_air.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/hdlc_ref.h"
#include "ui/keyboard.h"
#include "ui/video.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameDeleter {
  void operator()(Frame* f) const { frame_free(f); }
};
using FramePtr = std::unique_ptr<Frame, FrameDeleter>;

FramePtr parse_image(const Bytes& image) {
  return FramePtr(frame_parse(reinterpret_cast<const RawFrame*>(image.data())));
}
FramePtr parse_ref(const ax25_ref::Frame& f) { return parse_image(ax25_ref::raw_image(ax25_ref::encode(f))); }

// The address as a parsed record holds it: characters, SSID bits only.
Address record_addr(const std::string& call) {
  Bytes b = ax25_ref::encode_addr({call, true, 3}, true);
  Address a;
  for (int i = 0; i < 7; ++i) a[i] = b[i];
  a[6] &= 0x1E;
  return a;
}

ax25_ref::Frame ui(const std::string& info = "hello") { return ax25_ref::command("SRC-1", "ID", 0x03, info); }

ax25_ref::Frame with_digis(ax25_ref::Frame f, int n, int repeated = 0) {
  for (int i = 0; i < n; ++i) f.digis.push_back({"D" + std::to_string(i + 1), i < repeated, 3});
  return f;
}

TEST(FrameType, ControlBytesClassified) {
  struct Case {
    std::uint8_t control, type;
  };
  const Case cases[] = {
      {0x00, FT_I},   {0xFE, FT_I},    {0x10, FT_I},    {0x01, FT_RR},   {0xF1, FT_RR},   {0x05, FT_RNR},
      {0x35, FT_RNR}, {0x09, FT_REJ},  {0xE9, FT_REJ},  {0x03, FT_UI},   {0x13, FT_UI},   {0x0F, FT_DM},
      {0x1F, FT_DM},  {0x2F, FT_SABM}, {0x3F, FT_SABM}, {0x43, FT_DISC}, {0x53, FT_DISC}, {0x63, FT_UA},
      {0x73, FT_UA},  {0x87, FT_FRMR}, {0x97, FT_FRMR}, {0xAF, 0xAF},    {0xE3, 0xE3},    {0x0D, 0x0D},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_type(c.control), c.type) << std::hex << int(c.control);
}

TEST(FrameParse, LengthWord16RejectedAnd17Accepted) {
  Bytes dm = ax25_ref::encode(ax25_ref::response("SRC", "DST", 0x1F));
  ASSERT_EQ(dm.size(), 17u);
  FramePtr f = parse_image(ax25_ref::raw_image(dm));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->info_len, 0);
  EXPECT_EQ(f->control, 0x1F);
  EXPECT_EQ(f->ndigis, 0);
  dm.pop_back();
  EXPECT_FALSE(parse_image(ax25_ref::raw_image(dm)));
}

// Accepted frames must read back as the reference coder wrote them.
void expect_as_sent(const Frame& got, const ax25_ref::Frame& sent) {
  EXPECT_EQ(got.dest, record_addr(sent.dest.call));
  EXPECT_EQ(got.source, record_addr(sent.source.call));
  ASSERT_EQ(got.ndigis, static_cast<std::int16_t>(sent.digis.size()));
  for (std::size_t i = 0; i < sent.digis.size(); ++i) {
    EXPECT_EQ(got.digis[i], record_addr(sent.digis[i].call)) << i;
    EXPECT_EQ(got.repeated[i], sent.digis[i].bit7 ? 0x80 : 0) << i;
  }
  const int cmdresp = sent.dest.bit7 == sent.source.bit7 ? 0 : (sent.dest.bit7 ? 1 : 2);
  EXPECT_EQ(got.cmdresp, cmdresp);
  EXPECT_EQ(got.control, sent.control);
  EXPECT_EQ(got.pid, sent.has_pid ? sent.pid : 0);
  ASSERT_EQ(got.info_len, static_cast<std::int16_t>(sent.info.size()));
  EXPECT_EQ(Bytes(got.info(), got.info() + got.info_len), sent.info);
}

struct ParseCase {
  const char* name;
  ax25_ref::Frame frame;
  bool accepted;
};

std::vector<ParseCase> parse_cases() {
  std::vector<ParseCase> cases;
  cases.push_back({"UI with PID and info", ui(), true});
  cases.push_back({"UI via RELAY* and WIDE", with_digis(ui(), 2, 1), true});
  ax25_ref::Frame i = ax25_ref::response("A-15", "B-7", 0xB4, "text");
  i.pid = 0xCC;
  cases.push_back({"I response, PID 0xCC", i, true});
  cases.push_back({"SABM with extra bytes: info, no PID", ax25_ref::command("A", "B", 0x3F, "xyz"), true});
  cases.push_back({"FRMR carries three info bytes", ax25_ref::response("A", "B", 0x97, "\x01\x0D\x03"), true});
  cases.push_back({"six digipeaters", with_digis(ui(), 6, 3), true});
  cases.push_back({"seven digipeaters, extension bit on the seventh", with_digis(ui(), 7), false});
  cases.push_back({"eight digipeaters (no extension bit on the seventh)", with_digis(ui(), 8), false});
  cases.push_back({"info of 256 bytes", ui(std::string(256, 'x')), true});
  cases.push_back({"info of 257 bytes", ui(std::string(257, 'x')), false});
  cases.push_back(
      {"I frame of 256 bytes via six", with_digis(ax25_ref::command("A", "B", 0x00, std::string(256, 'y')), 6), true});
  ax25_ref::Frame no_pid = ui("");
  no_pid.has_pid = false;  // the frame ends after its control byte
  cases.push_back({"UI without its PID byte", no_pid, false});
  for (int c = 0; c < 4; ++c) {
    ax25_ref::Frame f = ax25_ref::command("A", "B", 0x01);
    f.dest.bit7 = (c & 1) != 0;
    f.source.bit7 = (c & 2) != 0;
    f.dest.reserved = static_cast<std::uint8_t>(c);
    cases.push_back({"C bit combination", f, true});
  }
  return cases;
}

TEST(FrameParse, FramesAcceptedAndRejected) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.name);
    FramePtr f = parse_ref(c.frame);
    ASSERT_EQ(f != nullptr, c.accepted);
    if (f) expect_as_sent(*f, c.frame);
  }
}

TEST(FrameParse, AddressFieldWithoutEnd) {
  // No extension bit anywhere: the header runs into the FCS.
  Bytes b = ax25_ref::encode(with_digis(ui(""), 2));
  for (std::size_t k = 6; k < b.size(); k += 7) b[k] &= 0xFE;
  b.resize(30);
  EXPECT_FALSE(parse_image(ax25_ref::raw_image(b)));
}

TEST(FrameParse, RandomFramesReadNothingPastTheirEnd) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % 420;
    Bytes b(n);
    const bool no_ends = round % 3 == 0;  // address bytes with bit 0 clear
    for (auto& x : b) x = static_cast<std::uint8_t>(no_ends ? (rng() & 0xFE) : rng());
    if (round % 5 == 0 && n > 15) {
      // A plausible start: the source ends the address field.
      b[13] |= 1;
    }
    ax25_ref::GuardedBytes image(ax25_ref::raw_image(b), 2);
    Frame* f = frame_parse(reinterpret_cast<const RawFrame*>(image.data()));
    if (f != nullptr) {
      EXPECT_GE(f->info_len, 0);
      EXPECT_LE(f->info_len, 256);
      EXPECT_LE(f->ndigis, 6);
    }
    frame_free(f);
  }
}

TEST(FrameForMe, OwnCallAndSsidAfterEveryDigipeater) {
  ASSERT_EQ(parse_call("MYCALL-2", Settings.mycall), 0);
  struct Case {
    const char* name;
    ax25_ref::Frame frame;
    int for_me;
  };
  ax25_ref::Frame plain = ax25_ref::command("OTHER", "MYCALL-2", 0x3F);
  ax25_ref::Frame no_reserved = plain;
  no_reserved.dest.reserved = 0;
  const Case cases[] = {
      {"direct", plain, 1},
      {"reserved bits clear", no_reserved, 1},
      {"response C bits", ax25_ref::response("OTHER", "MYCALL-2", 0x73), 1},
      {"SSID 0", ax25_ref::command("OTHER", "MYCALL", 0x3F), 0},
      {"SSID 3", ax25_ref::command("OTHER", "MYCALL-3", 0x3F), 0},
      {"other call", ax25_ref::command("OTHER", "MYCALM-2", 0x3F), 0},
      {"via a repeated digipeater", with_digis(plain, 1, 1), 1},
      {"via two, both repeated", with_digis(plain, 2, 2), 1},
      {"via two, second not repeated", with_digis(plain, 2, 1), 0},
      {"via one not repeated", with_digis(plain, 1, 0), 0},
      {"from me to another", ax25_ref::command("MYCALL-2", "OTHER", 0x3F), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr f = parse_ref(c.frame);
    ASSERT_TRUE(f);
    EXPECT_EQ(frame_for_me(f.get()), c.for_me);
  }
}

TEST(FrameAlloc, ZeroedHeaderAndInfo) {
  FramePtr f(frame_alloc(256));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ndigis, 0);
  EXPECT_EQ(f->info_len, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(f->info()[i], 0);
  EXPECT_EQ(frame_alloc(-1), nullptr);
}

// The machine with the test air on its port: what the program queues goes
// out in one burst and is taken apart by the reference coders.
class FrameOnAir : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot_virtual();
    program_boot();
    pc::attach_port_device(&air);
    settings_defaults();
    ASSERT_EQ(parse_call("N0CALL", Settings.mycall), 0);
    video_init();
    term_clear();
    tx_queue_reset();
    heard_init();
    Link.state = LINK_DISCONNECTED;  // fresh in a process of its own; also when tests share one
    prompt_active = 0;
  }
  void TearDown() override { pc::attach_port_device(nullptr); }
  // Frames of the burst with their FCS.
  std::vector<Bytes> sent_bytes() {
    if (tx_queue_bytes() == 0) return {};
    tx_flush();
    return hdlc_ref::decode_edges(air.burst_txd_edges()).good_frames();
  }
  std::vector<ax25_ref::Decoded> sent() {
    std::vector<ax25_ref::Decoded> out;
    for (const Bytes& b : sent_bytes()) {
      ax25_ref::Decoded d;
      std::string why;
      EXPECT_TRUE(ax25_ref::decode(b, d, true, &why)) << why;
      EXPECT_TRUE(d.fcs_ok);
      out.push_back(d);
    }
    return out;
  }
  static std::string row(int r) { return pc::row_text(r - 1); }
  radio::TestAir air;
};

Address text_addr(const char* call) {
  Address a{};
  EXPECT_EQ(parse_call(call, a), 0);
  return a;
}

TEST_F(FrameOnAir, UiCommandBuiltByteForByte) {
  FramePtr f(frame_alloc(5));
  f->dest = text_addr("DST");
  f->source = text_addr("SRC-2");
  f->cmdresp = 1;
  f->control = 0x03;
  f->pid = 0xF0;
  f->info_len = 5;
  std::memcpy(f->info(), "hello", 5);
  frame_send(f.get());
  EXPECT_EQ(tx_queue_bytes(), 23);
  std::vector<Bytes> frames = sent_bytes();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], ax25_ref::encode(ax25_ref::command("SRC-2", "DST", 0x03, "hello")));
  // and the frame given is left as it was
  EXPECT_EQ(f->dest, text_addr("DST"));
  EXPECT_EQ(f->info_len, 5);
}

TEST_F(FrameOnAir, CommandResponseBitsAndPath) {
  struct Case {
    std::uint8_t cmdresp, control;
    int ndigis;
    bool dest_c, source_c;
    std::size_t length;
  };
  const Case cases[] = {
      {1, 0x3F, 0, true, false, 17}, {2, 0x73, 0, false, true, 17}, {0, 0x01, 0, false, true, 17},
      {1, 0x10, 2, true, false, 32}, {2, 0x0F, 6, false, true, 59}, {1, 0x13, 1, true, false, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.control));
    FramePtr f(frame_alloc(0));
    f->dest = text_addr("DST-1");
    f->source = text_addr("N0CALL");
    f->cmdresp = c.cmdresp;
    f->control = c.control;
    f->pid = 0xF0;
    for (int i = 0; i < c.ndigis; ++i) {
      std::string d = "R" + std::to_string(i + 1);
      f->digis[i] = text_addr(d.c_str());
      f->repeated[i] = 0x80;  // not used when building
    }
    f->ndigis = static_cast<std::int16_t>(c.ndigis);
    frame_send(f.get());
    std::vector<Bytes> bytes = sent_bytes();
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0].size(), c.length);
    ax25_ref::Decoded d;
    ASSERT_TRUE(ax25_ref::decode(bytes[0], d));
    EXPECT_EQ(d.dest.call, "DST-1");
    EXPECT_EQ(d.source.call, "N0CALL");
    EXPECT_EQ(d.dest.bit7, c.dest_c);
    EXPECT_EQ(d.source.bit7, c.source_c);
    EXPECT_EQ(d.dest.reserved, 3);
    ASSERT_EQ(d.digis.size(), static_cast<std::size_t>(c.ndigis));
    for (const auto& digi : d.digis) EXPECT_FALSE(digi.bit7);
    EXPECT_EQ(d.control, c.control);
    EXPECT_EQ(d.has_pid, ax25_ref::control_has_pid(c.control));
  }
}

TEST_F(FrameOnAir, ParsedFrameBuiltBackWithTheCBitInTheSource) {
  for (bool bit : {false, true}) {
    ax25_ref::Frame old = with_digis(ax25_ref::command("OLD", "N0CALL", 0x3F), 2, 2);
    old.dest.bit7 = bit;
    old.source.bit7 = bit;
    FramePtr f = parse_ref(old);
    ASSERT_EQ(f->cmdresp, 0);
    frame_send(f.get());
    std::vector<ax25_ref::Decoded> got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].dest.bit7);
    EXPECT_TRUE(got[0].source.bit7);
    EXPECT_EQ(got[0].dest.reserved, 0);  // the received form keeps only the SSID bits
    for (const auto& digi : got[0].digis) EXPECT_FALSE(digi.bit7);
  }
}

TEST_F(FrameOnAir, LongestFrameAndInfoOfAnyType) {
  FramePtr f(frame_alloc(256));
  f->dest = text_addr("DST");
  f->source = text_addr("SRC");
  f->cmdresp = 2;
  f->control = 0x00;
  f->pid = 0xF0;
  for (int i = 0; i < 6; ++i) f->digis[i] = text_addr("DIGI");
  f->ndigis = 6;
  f->info_len = 256;
  for (int i = 0; i < 256; ++i) f->info()[i] = static_cast<std::uint8_t>(i);
  frame_send(f.get());
  std::vector<ax25_ref::Decoded> got = sent();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].info.size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(got[0].info[i], i);
  // Info of a frame without PID still goes out after the control byte.
  f->control = 0x87;
  f->info_len = 3;
  frame_send(f.get());
  got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].has_pid);
  EXPECT_EQ(got[0].info, (Bytes{0, 1, 2}));
}

TEST_F(FrameOnAir, FullQueueDropsTheFrame) {
  FramePtr f(frame_alloc(0));
  f->dest = text_addr("DST");
  f->source = text_addr("SRC");
  f->control = 0x01;
  for (int i = 0; i < TX_QUEUE_SIZE + 3; ++i) frame_send(f.get());
  EXPECT_EQ(tx_queue_bytes(), TX_QUEUE_SIZE * 17);
  EXPECT_EQ(sent_bytes().size(), static_cast<std::size_t>(TX_QUEUE_SIZE));
}

void receive(const ax25_ref::Frame& f) {
  Bytes image = ax25_ref::raw_image(ax25_ref::encode(f));
  frame_received(reinterpret_cast<const RawFrame*>(image.data()));
}

TEST_F(FrameOnAir, ReceivedFrameHeardShownAndPassedOn) {
  receive(ax25_ref::command("PEER", "N0CALL", 0x3F));
  EXPECT_EQ(heard_count, 1);
  EXPECT_EQ(row(1), "PEER>N0CALL  <SABM (P)>");
  std::vector<ax25_ref::Decoded> got = sent();
  ASSERT_EQ(got.size(), 1u);  // the link answered
  EXPECT_EQ(got[0].control & 0xEF, 0x63);
  EXPECT_EQ(got[0].dest.call, "PEER");
}

TEST_F(FrameOnAir, NotForMeMonitoredButNotPassedOn) {
  struct Case {
    const char* name;
    ax25_ref::Frame frame;
    const char* header;
  };
  const Case cases[] = {
      {"via an unrepeated digipeater", with_digis(ax25_ref::command("PEER", "N0CALL", 0x3F), 2, 1),
       "PEER>N0CALL [via D1*,D2]  <SABM (P)>"},
      {"another SSID", ax25_ref::command("PEER", "N0CALL-1", 0x3F), "PEER>N0CALL-1  <SABM (P)>"},
      {"another station", ax25_ref::command("PEER", "OTHER", 0x3F), "PEER>OTHER  <SABM (P)>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    term_clear();
    receive(c.frame);
    EXPECT_EQ(row(1), c.header);
    EXPECT_EQ(tx_queue_bytes(), 0);
    EXPECT_EQ(Link.state, LINK_DISCONNECTED);
  }
  EXPECT_EQ(heard_count, 1);
  EXPECT_EQ(heard_list[0].frames, 3);
  // The same frame once it has passed its digipeaters is taken.
  receive(with_digis(ax25_ref::command("PEER", "N0CALL", 0x3F), 2, 2));
  EXPECT_GT(tx_queue_bytes(), 0);
}

TEST_F(FrameOnAir, SilentWhileConnectedOrPromptingButHeard) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    term_clear();
    Link.state = mode == 0 ? LINK_CONNECTED : (mode == 1 ? LINK_RECOVERY : LINK_DISCONNECTED);
    prompt_active = mode == 2 ? 1 : 0;
    receive(ax25_ref::command("OTHER", "CQ", 0x03, "text"));
    EXPECT_EQ(pc::screen_text().find("OTHER"), std::string::npos);
    EXPECT_EQ(term_row, 1);
    EXPECT_EQ(heard_list[0].frames, mode + 1);
  }
  Link.state = LINK_DISCONNECTED;
  prompt_active = 0;
  receive(ax25_ref::command("OTHER", "CQ", 0x03, "text"));
  EXPECT_EQ(row(1), "OTHER>CQ  <UI (Text)>:");
  EXPECT_EQ(row(2), "text");
}

TEST_F(FrameOnAir, RejectedFrameLeavesNoTrace) {
  Bytes b = ax25_ref::encode(with_digis(ui(), 7));
  Bytes image = ax25_ref::raw_image(b);
  frame_received(reinterpret_cast<const RawFrame*>(image.data()));
  EXPECT_EQ(heard_count, 0);
  EXPECT_EQ(pc::screen_text().find("SRC"), std::string::npos);
  EXPECT_EQ(tx_queue_bytes(), 0);
}

TEST_F(FrameOnAir, RandomFramesFromTheAirNeverCrash) {
  std::mt19937 rng(1993);
  const ax25_ref::Frame seeds[] = {ax25_ref::command("PEER", "N0CALL", 0x3F), ax25_ref::command("A", "B", 0x03, "hi\r"),
                                   with_digis(ax25_ref::command("A", "B", 0x00, "x"), 3, 2), ui(std::string(256, 'q'))};
  for (int round = 0; round < 2000; ++round) {
    Bytes b;
    if (round % 2 == 0) {
      // A real frame with a few bytes changed, cut or lengthened.
      b = ax25_ref::encode(seeds[rng() % 4]);
      for (int k = rng() % 4; k > 0; --k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      b.resize(rng() % 2 ? b.size() : rng() % 300);
    } else {
      b.resize(rng() % 402);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    }
    ax25_ref::GuardedBytes image(ax25_ref::raw_image(b), 2);
    frame_received(reinterpret_cast<const RawFrame*>(image.data()));
    if (round % 100 == 0) {
      sent_bytes();  // keep the queue from filling
      if (Link.state != LINK_DISCONNECTED) Link.state = LINK_DISCONNECTED;
    }
  }
  EXPECT_LE(heard_count, HEARD_SIZE);
  EXPECT_GE(term_row, 1);
  EXPECT_LE(term_row, 22);
}

}  // namespace
