// The HDLC frame check sequence (CRC-16/X-25), one table step per byte.
#include <array>

#include "modem/raw_frame.h"

namespace {

constexpr std::array<std::uint16_t, 256> make_fcs_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i;
    for (int step = 0; step < 8; ++step) reg = (reg & 1) != 0 ? (reg >> 1) ^ 0x8408 : reg >> 1;
    table[i] = static_cast<std::uint16_t>(reg);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> FCS_TABLE = make_fcs_table();
static_assert(FCS_TABLE[1] == 0x1189 && FCS_TABLE[2] == 0x2312 && FCS_TABLE[3] == 0x329B);

std::uint16_t fcs_of(const std::uint8_t* bytes, std::uint16_t length) {
  std::uint16_t reg = 0xFFFF;
  for (std::uint16_t i = 0; i < length; ++i) {
    reg = static_cast<std::uint16_t>((reg >> 8) ^ FCS_TABLE[(reg ^ bytes[i]) & 0xFF]);
  }
  return static_cast<std::uint16_t>(reg ^ 0xFFFF);
}

}  // namespace

int fcs_good(const RawFrame* frame) {
  const std::uint16_t length = frame->length;
  if (length < 2) return 0;
  const std::uint8_t* bytes = frame->bytes();
  const auto found = static_cast<std::uint16_t>(bytes[length - 2] | (bytes[length - 1] << 8));
  return fcs_of(bytes, static_cast<std::uint16_t>(length - 2)) == found ? 1 : 0;
}

int fcs_check(RawFrame* frame) {
  const std::uint16_t length = frame->length;
  if (length < 2) return 0;
  std::uint8_t* bytes = frame->bytes();
  const std::uint16_t fcs = fcs_of(bytes, static_cast<std::uint16_t>(length - 2));
  std::uint8_t* stored = bytes + length - 2;
  const auto found = static_cast<std::uint16_t>(stored[0] | (stored[1] << 8));
  stored[0] = static_cast<std::uint8_t>(fcs & 0xFF);
  stored[1] = static_cast<std::uint8_t>(fcs >> 8);
  return found == fcs ? 1 : 0;
}
