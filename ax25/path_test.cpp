// Address paths: destination and digipeaters from text, for display, reversed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/frame.h"
#include "tests/support/ax25_ref.h"

namespace {

Address ref_addr(const std::string& call) { return ax25_ref::address_bytes(call); }

struct PathCase {
  const char* text;
  int result;
  const char* dest;
  std::vector<std::string> digis;
};

const std::vector<PathCase> kPaths = {
    {"DEST", 1, "DEST", {}},
    {"DEST via", 1, "DEST", {}},
    {"DEST DIGI1", 0, nullptr, {}},
    {"dest v digi1,digi2", 1, "DEST", {"DIGI1", "DIGI2"}},
    {"DEST VIA DIGI1-2 DIGI2", 1, "DEST", {"DIGI1-2", "DIGI2"}},
    {"DEST,via,,DIGI1", 1, "DEST", {"DIGI1"}},
    {"CQ via RELAY\n", 1, "CQ", {"RELAY"}},
    {"CQ\n", 1, "CQ", {}},
    {"A via B C D E F G", 1, "A", {"B", "C", "D", "E", "F", "G"}},
    {"A via B C D E F G H", 0, nullptr, {}},
    {" DEST", 0, nullptr, {}},
    {"DEST via DIGI1 ,DIGI2", 0, nullptr, {}},
    {"DEST-16 via DIGI1", 0, nullptr, {}},
    {"DEST via DIGI1-16", 0, nullptr, {}},
    {"", 0, nullptr, {}},
};

TEST(ParsePath, CasesOfThePathText) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.text);
    Frame f{};
    f.ndigis = 5;
    ASSERT_EQ(parse_path(c.text, f), c.result);
    if (c.result == 0) continue;
    EXPECT_EQ(f.dest, ref_addr(c.dest));
    ASSERT_EQ(f.ndigis, static_cast<std::int16_t>(c.digis.size()));
    for (std::size_t i = 0; i < c.digis.size(); ++i) EXPECT_EQ(f.digis[i], ref_addr(c.digis[i]));
  }
}

TEST(FormatPath, DestinationAndDigipeaterList) {
  Frame f{};
  f.dest = ref_addr("DEST");
  EXPECT_STREQ(format_path(f), "DEST");
  f.digis[0] = ref_addr("DIGI1-2");
  f.digis[1] = ref_addr("DIGI2");
  f.digis[1][6] |= 0x80;  // repeated: not shown
  f.ndigis = 2;
  EXPECT_STREQ(format_path(f), "DEST [via DIGI1-2,DIGI2]");
}

TEST(FormatPath, LongestPathIs75Characters) {
  Frame f{};
  f.dest = ref_addr("ABCDEF-10");
  for (int i = 0; i < 6; ++i) f.digis[i] = ref_addr("DIGI" + std::to_string(i) + "-15");
  f.ndigis = 6;
  std::string text = format_path(f);
  EXPECT_EQ(text, "ABCDEF-10 [via DIGI0-15,DIGI1-15,DIGI2-15,DIGI3-15,DIGI4-15,DIGI5-15]");
  EXPECT_LE(text.size(), 75u);
}

TEST(FormatPath, BadDigipeaterCountStaysInsideTheRecord) {
  Frame f{};
  f.dest = ref_addr("DEST");
  for (auto& d : f.digis) d = ref_addr("XXXXXX-15");
  f.ndigis = 300;
  std::string text = format_path(f);
  EXPECT_EQ(text.rfind("DEST [via XXXXXX-15,", 0), 0u);
  f.ndigis = -4;
  EXPECT_STREQ(format_path(f), "DEST");
}

TEST(ReversePath, SwapsEndsAndReversesDigipeaters) {
  Frame in{};
  in.source = ref_addr("A");
  in.dest = ref_addr("B");
  in.digis[0] = ref_addr("DIGI1");
  in.digis[1] = ref_addr("DIGI2");
  in.digis[2] = ref_addr("DIGI3");
  in.ndigis = 3;
  Frame out{};
  out.control = 0x3F;
  out.pid = 0xCF;
  out.info_len = 9;
  reverse_path(out, in);
  EXPECT_EQ(out.dest, ref_addr("A"));
  EXPECT_EQ(out.source, ref_addr("B"));
  ASSERT_EQ(out.ndigis, 3);
  EXPECT_EQ(out.digis[0], ref_addr("DIGI3"));
  EXPECT_EQ(out.digis[1], ref_addr("DIGI2"));
  EXPECT_EQ(out.digis[2], ref_addr("DIGI1"));
  EXPECT_EQ(out.control, 0x3F);
  EXPECT_EQ(out.pid, 0xCF);
  EXPECT_EQ(out.info_len, 9);
}

TEST(ReversePath, InPlace) {
  Frame f{};
  f.source = ref_addr("A");
  f.dest = ref_addr("B");
  f.digis[0] = ref_addr("D1");
  f.digis[1] = ref_addr("D2");
  f.ndigis = 2;
  reverse_path(f, f);
  EXPECT_EQ(f.dest, ref_addr("A"));
  EXPECT_EQ(f.source, ref_addr("B"));
  EXPECT_EQ(f.digis[0], ref_addr("D2"));
  EXPECT_EQ(f.digis[1], ref_addr("D1"));
}

}  // namespace
