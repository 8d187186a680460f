// Remote "//" commands of the connected station, and the line-end
// conversions.
#pragma once
#include <cstdint>

void lf_to_cr(std::uint8_t* data, std::uint16_t length);
void cr_to_lf(std::uint8_t* data, std::uint16_t length);
inline void lf_to_cr(char* data, std::uint16_t length) { lf_to_cr(reinterpret_cast<std::uint8_t*>(data), length); }
inline void cr_to_lf(char* data, std::uint16_t length) { cr_to_lf(reinterpret_cast<std::uint8_t*>(data), length); }

void remote_command(char* text);
void remote_reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
int send_file(const char* name, const char* end_marker);
