// Line-end conversions over a counted text.
#include <gtest/gtest.h>

#include <string>

#include "remote/line_ends.h"

namespace {

struct Case {
  std::string in;
  std::uint16_t length;
  std::string lf_to_cr, cr_to_lf;
};

const Case kCases[] = {
    {"a\nb\r\n", 5, "a\rb\r\r", "a\nb\n\n"},
    {std::string("\n\0\n\r", 4), 4, std::string("\r\0\r\r", 4), std::string("\n\0\n\n", 4)},
    {"\n\n\r\r", 2, "\r\r\r\r", "\n\n\r\r"},  // only the first `length` bytes
    {"\n\r", 0, "\n\r", "\n\r"},
    {"\x8a\x8d\x0b\x0c", 4, "\x8a\x8d\x0b\x0c", "\x8a\x8d\x0b\x0c"},
};

TEST(LineEnds, ConvertInPlaceWithinTheLength) {
  for (const Case& c : kCases) {
    std::string a = c.in, b = c.in;
    lf_to_cr(a.data(), c.length);
    cr_to_lf(reinterpret_cast<std::uint8_t*>(b.data()), c.length);
    EXPECT_EQ(a, c.lf_to_cr);
    EXPECT_EQ(b, c.cr_to_lf);
  }
}

}  // namespace
