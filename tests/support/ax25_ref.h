// The tests' own AX.25 2.0 frame coder, written from the protocol standard
// and independent of the program's code: it builds the bytes of a frame
// (address field, control, PID, info and, if wanted, the FCS) and takes such
// bytes apart again. Used to make frames "from the air" and to check the
// frames the program sends.
//
// Calls are text: "CALL" or "CALL-n" (n 0..15; "-0" is never produced).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/hdlc_ref.h"

namespace ax25_ref {

// One address of the address field.
struct Addr {
  std::string call;           // "CALL" or "CALL-n"; at most 6 characters before the hyphen
  bool bit7 = false;          // C bit (destination, source) or H bit (digipeater)
  std::uint8_t reserved = 3;  // bits 6-5 of the SSID byte (the standard sets both: 3)
};

// A frame to build, or one taken apart.
struct Frame {
  Addr dest;
  Addr source;
  std::vector<Addr> digis;  // in order of travel
  std::uint8_t control = 0x03;
  bool has_pid = true;  // decode: true for I and UI frames
  std::uint8_t pid = 0xF0;
  std::vector<std::uint8_t> info;
};

// Convenience: a command (dest C bit set, source clear) or response (the
// reverse) with the given control byte; PID 0xF0 for I/UI, none otherwise.
Frame command(const std::string& source, const std::string& dest, std::uint8_t control, const std::string& info = "");
Frame response(const std::string& source, const std::string& dest, std::uint8_t control, const std::string& info = "");

// True when a PID byte follows this control byte (I and UI frames).
bool control_has_pid(std::uint8_t control);

// The FCS (CRC-16/X.25, sent low byte first): the HDLC reference's.
using hdlc_ref::fcs;

// The 7 address bytes of one address; `last` sets the extension bit.
std::vector<std::uint8_t> encode_addr(const Addr& a, bool last);
// The same for a call alone (reserved bits set, C/H and extension clear),
// as a fixed array to compare with the program's address records.
std::array<std::uint8_t, 7> address_bytes(const std::string& call);

// The frame's bytes: address field, control, PID (when has_pid), info, and
// with with_fcs the two FCS bytes (low byte first). Throws
// std::invalid_argument for a call that cannot be encoded.
std::vector<std::uint8_t> encode(const Frame& f, bool with_fcs = true);

// The bytes as a RawFrame image: a 16-bit length word (host order, i.e.
// little endian) followed by the bytes. Cast data() to const RawFrame*.
std::vector<std::uint8_t> raw_image(const std::vector<std::uint8_t>& bytes);

// Takes bytes apart. With has_fcs the last two bytes are the FCS: they are
// checked (fcs_ok) and left out of the info. has_pid follows control_has_pid.
// Returns false (with a reason in *why) when the bytes are not a well-formed
// frame: fewer than 15 bytes (+2 FCS), no extension bit before the control
// byte, a character byte with bit 0 set, or a missing PID byte. Any number
// of digipeaters is reported as found.
struct Decoded : Frame {
  bool fcs_ok = false;
};
bool decode(const std::uint8_t* data, std::size_t n, Decoded& out, bool has_fcs = true, std::string* why = nullptr);
inline bool decode(const std::vector<std::uint8_t>& bytes, Decoded& out, bool has_fcs = true,
                   std::string* why = nullptr) {
  return decode(bytes.data(), bytes.size(), out, has_fcs, why);
}

// The info as a string (for comparisons in tests).
std::string info_text(const Frame& f);

// A copy of bytes placed so that their end is the end of a readable page:
// the page after it cannot be read, so any read past the end faults at
// once. `align` > 1 keeps the start aligned (for a RawFrame image, 2); the
// end then lies at most align - 1 bytes before the guard page.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<std::uint8_t>& bytes, std::size_t align = 1);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  std::uint8_t* data() { return start_; }
  std::size_t size() const { return size_; }

 private:
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::uint8_t* start_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace ax25_ref
