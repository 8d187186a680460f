// What keys the radio: a serial line's RTS or DTR, a CM108 GPIO, or
// nothing (VOX).
//
//   std::string why;
//   auto ptt = radio::open_ptt("rts:/dev/ttyUSB0", &why);
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace radio {

class Ptt {
 public:
  virtual ~Ptt() = default;
  virtual void set(bool keyed) = 0;
};

// "none", "rts:DEVICE", "dtr:DEVICE", "cm108:/dev/hidrawN[:GPIO]".
std::unique_ptr<Ptt> open_ptt(std::string_view spec, std::string* error);

}  // namespace radio
