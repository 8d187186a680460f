// Line ends: LF inside the program and in the window, CR on the air. The
// conversions work in place over a counted text.
#pragma once
#include <cstdint>

void lf_to_cr(std::uint8_t* data, std::uint16_t length);
void cr_to_lf(std::uint8_t* data, std::uint16_t length);
inline void lf_to_cr(char* data, std::uint16_t length) { lf_to_cr(reinterpret_cast<std::uint8_t*>(data), length); }
inline void cr_to_lf(char* data, std::uint16_t length) { cr_to_lf(reinterpret_cast<std::uint8_t*>(data), length); }
