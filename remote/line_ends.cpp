// Line ends: LF inside the program, CR on the air.
#include "remote/line_ends.h"

void lf_to_cr(std::uint8_t* data, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) {
    if (data[i] == 0x0A) data[i] = 0x0D;
  }
}

void cr_to_lf(std::uint8_t* data, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) {
    if (data[i] == 0x0D) data[i] = 0x0A;
  }
}
