// HOST:PORT as the network modems take it.
#include "radio/frames/net_address.h"

namespace radio {

bool port_parse(std::string_view s, std::string* port) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  *port = std::string(s);
  return true;
}

// Host and port split at the last colon; "[v6]" keeps its colons.
bool host_port_split(std::string_view s, std::string* host, std::string* port) {
  std::string_view h;
  std::string_view p;
  if (!s.empty() && s.front() == '[') {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    h = s.substr(1, close - 1);
    p = s.substr(close + 2);
  } else {
    const std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) return false;
    h = s.substr(0, colon);
    p = s.substr(colon + 1);
    if (h.find(':') != std::string_view::npos) return false;  // a bare IPv6 address
  }
  if (h.empty() || !port_parse(p, port)) return false;
  *host = std::string(h);
  return true;
}

}  // namespace radio
