// Call signs: text to address field and back, against the tests' own coder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/address.h"
#include "tests/support/ax25_ref.h"

namespace {

Address ref_addr(const std::string& call) { return ax25_ref::address_bytes(call); }

struct CallCase {
  const char* text;
  int result;
  const char* stored;     // reference call (result 0 only), or nullptr for raw
  const char* formatted;  // format_call of what was stored
};

const CallCase kCalls[] = {
    {"nocall", 0, "NOCALL", "NOCALL"},
    {"DEST-0", 0, "DEST", "DEST"},
    {"DEST-15", 0, "DEST-15", "DEST-15"},
    {"DEST-16", 1, nullptr, nullptr},
    {"DEST--1", 1, nullptr, nullptr},
    {"DEST-99999999999", 1, nullptr, nullptr},
    {"DEST-", 0, "DEST", "DEST"},
    {"DEST-5X", 0, "DEST-5", "DEST-5"},
    {"DEST- 7", 0, "DEST-7", "DEST-7"},
    {"AB", 0, "AB", "AB"},
    {"ABCDEFGH", 0, "ABCDEF", "ABCDEF"},
    {"ABCDEFG-5", 0, "ABCDEF", "ABCDEF"},
    {"ABCDEF-3", 0, "ABCDEF-3", "ABCDEF-3"},
    {"MYCALL # home", 0, "MYCALL", "MYCALL"},
    {"ab\tcd", 0, "AB", "AB"},
    {"k1abc-9\n", 0, "K1ABC-9", "K1ABC-9"},
    {"", 1, nullptr, nullptr},
};

TEST(ParseCall, CasesOfTheCallSignText) {
  for (const CallCase& c : kCalls) {
    SCOPED_TRACE(c.text);
    Address a;
    a.fill(0xAA);
    ASSERT_EQ(parse_call(c.text, a), c.result);
    if (c.result != 0) {
      EXPECT_EQ(a, (Address{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA})) << "untouched on failure";
      continue;
    }
    EXPECT_EQ(a, ref_addr(c.stored));
    EXPECT_STREQ(format_call(a), c.formatted);
  }
}

TEST(ParseCall, HyphenFirstGivesBlankCallWithSsid) {
  Address a;
  ASSERT_EQ(parse_call("-5", a), 0);
  EXPECT_EQ(a, (Address{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x6A}));
  EXPECT_STREQ(format_call(a), "-5");
}

TEST(FormatCall, UsesOnlyTheSsidBitsOfAReceivedAddress) {
  // C bit, reserved bits clear, extension bit set, SSID 12.
  Address a = ref_addr("W1AW");
  a[6] = static_cast<std::uint8_t>(0x80 | (12 << 1) | 1);
  EXPECT_STREQ(format_call(a), "W1AW-12");
  a[6] = 0xE1;  // SSID 0 with every other bit set
  EXPECT_STREQ(format_call(a), "W1AW");
}

TEST(AddrDiffers, ComparesCallAndSsidOnly) {
  Address text5;
  ASSERT_EQ(parse_call("DEST-5", text5), 0);
  EXPECT_EQ(text5[6], 0x6A);
  Address received = text5;
  received[6] = 0x0A;  // 0xEA on the air, kept as SSID bits only
  Address on_air = text5;
  on_air[6] = 0xEB;
  Address ssid6 = ref_addr("DEST-6");
  Address other = ref_addr("DESU-5");

  struct Row {
    const Address& a;
    const Address& b;
    int differs;
  };
  const Row rows[] = {
      {text5, received, 0}, {text5, on_air, 0}, {text5, ssid6, 1}, {text5, other, 1}, {text5, text5, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(addr_differs(r.a, r.b), r.differs);
    EXPECT_EQ(addr_differs(r.b, r.a), r.differs);
  }
}

TEST(FormatCall, NextCallOverwritesTheBuffer) {
  Address a = ref_addr("AAA"), b = ref_addr("BBB-1");
  const char* first = format_call(a);
  const char* second = format_call(b);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "BBB-1");
}

}  // namespace
