// The frame record: classification, parsing of frames from the air, the
// station's own address test, building for the transmit queue.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ax25/frame.h"
#include "config/settings.h"
#include "tests/support/ax25_ref.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameDeleter {
  void operator()(Frame* f) const { frame_free(f); }
};
using FramePtr = std::unique_ptr<Frame, FrameDeleter>;

FramePtr parse_image(const Bytes& image) { return FramePtr(frame_parse(reinterpret_cast<const RawFrame*>(image.data()))); }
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
      {0x00, FT_I},    {0xFE, FT_I},    {0x10, FT_I},    {0x01, FT_RR},   {0xF1, FT_RR},   {0x05, FT_RNR},
      {0x35, FT_RNR},  {0x09, FT_REJ},  {0xE9, FT_REJ},  {0x03, FT_UI},   {0x13, FT_UI},   {0x0F, FT_DM},
      {0x1F, FT_DM},   {0x2F, FT_SABM}, {0x3F, FT_SABM}, {0x43, FT_DISC}, {0x53, FT_DISC}, {0x63, FT_UA},
      {0x73, FT_UA},   {0x87, FT_FRMR}, {0x97, FT_FRMR}, {0xAF, 0xAF},    {0xE3, 0xE3},    {0x0D, 0x0D},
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
  cases.push_back({"I frame of 256 bytes via six", with_digis(ax25_ref::command("A", "B", 0x00, std::string(256, 'y')), 6), true});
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

}  // namespace
