// HOST:PORT as the network modems take it: a name or an IPv4 address, or
// an IPv6 address in brackets ("[::1]:8001"); PORT 1 to 65535.
#pragma once
#include <string>
#include <string_view>

namespace radio {

// A decimal port 1 to 65535.
bool port_parse(std::string_view s, std::string* port);
// Host (without brackets) and port; false when the text is not of the form.
bool host_port_split(std::string_view s, std::string* host, std::string* port);

}  // namespace radio
