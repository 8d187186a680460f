// Reference AX.25 2.0 coder for the tests (see ax25_ref.h).
#include "tests/support/ax25_ref.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace ax25_ref {

namespace {

Frame make(const std::string& source, const std::string& dest, std::uint8_t control, const std::string& info,
           bool cmd) {
  Frame f;
  f.dest.call = dest;
  f.source.call = source;
  f.dest.bit7 = cmd;
  f.source.bit7 = !cmd;
  f.control = control;
  f.has_pid = control_has_pid(control);
  f.info.assign(info.begin(), info.end());
  return f;
}

}  // namespace

Frame command(const std::string& source, const std::string& dest, std::uint8_t control, const std::string& info) {
  return make(source, dest, control, info, true);
}

Frame response(const std::string& source, const std::string& dest, std::uint8_t control, const std::string& info) {
  return make(source, dest, control, info, false);
}

bool control_has_pid(std::uint8_t control) {
  if ((control & 0x01) == 0) return true;  // I frame
  return (control & 0xEF) == 0x03;         // UI, either P/F
}

std::vector<std::uint8_t> encode_addr(const Addr& a, bool last) {
  std::string call = a.call;
  int ssid = 0;
  std::size_t hyphen = call.find('-');
  if (hyphen != std::string::npos) {
    std::string digits = call.substr(hyphen + 1);
    if (digits.empty() || digits.size() > 2) throw std::invalid_argument("bad SSID in " + a.call);
    for (char c : digits)
      if (!std::isdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad SSID in " + a.call);
    ssid = std::stoi(digits);
    if (ssid > 15) throw std::invalid_argument("SSID above 15 in " + a.call);
    call = call.substr(0, hyphen);
  }
  if (call.size() > 6) throw std::invalid_argument("call longer than 6: " + a.call);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < 6; ++i) {
    char c = i < call.size() ? call[i] : ' ';
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1));
  }
  std::uint8_t s = static_cast<std::uint8_t>(((a.reserved & 3) << 5) | (ssid << 1));
  if (a.bit7) s = static_cast<std::uint8_t>(s | 0x80);
  if (last) s = static_cast<std::uint8_t>(s | 0x01);
  out.push_back(s);
  return out;
}

std::array<std::uint8_t, 7> address_bytes(const std::string& call) {
  const std::vector<std::uint8_t> bytes = encode_addr({call, false, 3}, false);
  std::array<std::uint8_t, 7> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = bytes[i];
  return a;
}

std::vector<std::uint8_t> encode(const Frame& f, bool with_fcs) {
  std::vector<std::uint8_t> out;
  auto add = [&out](const std::vector<std::uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); };
  add(encode_addr(f.dest, false));
  add(encode_addr(f.source, f.digis.empty()));
  for (std::size_t i = 0; i < f.digis.size(); ++i) add(encode_addr(f.digis[i], i + 1 == f.digis.size()));
  out.push_back(f.control);
  if (f.has_pid) out.push_back(f.pid);
  out.insert(out.end(), f.info.begin(), f.info.end());
  if (with_fcs) {
    std::uint16_t c = fcs(out.data(), out.size());
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::vector<std::uint8_t> raw_image(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>((bytes.size() >> 8) & 0xFF));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

namespace {

bool decode_addr(const std::uint8_t* p, Addr& a, std::string* why) {
  std::string call;
  bool ended = false;
  for (int i = 0; i < 6; ++i) {
    if (p[i] & 1) {
      if (why) *why = "character byte with bit 0 set";
      return false;
    }
    char c = static_cast<char>(p[i] >> 1);
    if (c == ' ') {
      ended = true;
      continue;
    }
    if (ended) {
      if (why) *why = "character after a blank in a call";
      return false;
    }
    call += c;
  }
  int ssid = (p[6] >> 1) & 0x0F;
  if (ssid != 0) call += "-" + std::to_string(ssid);
  a.call = call;
  a.bit7 = (p[6] & 0x80) != 0;
  a.reserved = static_cast<std::uint8_t>((p[6] >> 5) & 3);
  return true;
}

}  // namespace

bool decode(const std::uint8_t* data, std::size_t n, Decoded& out, bool has_fcs, std::string* why) {
  out = Decoded{};
  if (has_fcs) {
    if (n < 2) {
      if (why) *why = "shorter than the FCS";
      return false;
    }
    n -= 2;
    std::uint16_t want = fcs(data, n);
    std::uint16_t got = static_cast<std::uint16_t>(data[n] | (data[n + 1] << 8));
    out.fcs_ok = want == got;
  }
  if (n < 15) {
    if (why) *why = "fewer than 15 bytes";
    return false;
  }
  std::size_t pos = 0;
  int index = 0;
  for (;;) {
    if (pos + 7 > n) {
      if (why) *why = "address field not ended by the extension bit";
      return false;
    }
    Addr a;
    if (!decode_addr(data + pos, a, why)) return false;
    bool last = (data[pos + 6] & 1) != 0;
    pos += 7;
    if (index == 0) {
      out.dest = a;
      if (last) {
        if (why) *why = "extension bit on the destination";
        return false;
      }
    } else if (index == 1) {
      out.source = a;
    } else {
      out.digis.push_back(a);
    }
    ++index;
    if (last) break;
  }
  if (pos >= n) {
    if (why) *why = "no control byte";
    return false;
  }
  out.control = data[pos++];
  out.has_pid = control_has_pid(out.control);
  out.pid = 0;
  if (out.has_pid) {
    if (pos >= n) {
      if (why) *why = "no PID byte";
      return false;
    }
    out.pid = data[pos++];
  }
  out.info.assign(data + pos, data + n);
  return true;
}

std::string info_text(const Frame& f) { return std::string(f.info.begin(), f.info.end()); }

GuardedBytes::GuardedBytes(const std::vector<std::uint8_t>& bytes, std::size_t align) : size_(bytes.size()) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (bytes.size() + align + page - 1) / page + 1;
  map_size_ = pages * page;
  map_ = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  auto* base = static_cast<std::uint8_t*>(map_);
  std::uint8_t* guard = base + map_size_ - page;
  if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  std::size_t offset = static_cast<std::size_t>(guard - base) - bytes.size();
  if (align > 1) offset -= offset % align;
  start_ = base + offset;
  if (!bytes.empty()) std::memcpy(start_, bytes.data(), bytes.size());
}

GuardedBytes::~GuardedBytes() {
  if (map_ != nullptr) munmap(map_, map_size_);
}

}  // namespace ax25_ref
