// Call signs: the 7-byte AX.25 address field and its text form.
#pragma once
#include <array>
#include <cstdint>

// Bytes 0-5: call-sign characters shifted left by one; byte 6: SSID byte
// (bit 0 extension, bits 1-4 SSID, bits 5-6 reserved, bit 7 C/H).
using Address = std::array<std::uint8_t, 7>;

// 0 = valid (address written), 1 = invalid (address untouched).
int parse_call(const char* text, Address& address);
// Text in a static buffer that the next call overwrites.
const char* format_call(const Address& address);
// 0 when call sign and SSID are equal, else 1.
int addr_differs(const Address& a, const Address& b);
