// The connect text, sent to a station that connects to this one.
#include <cstring>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"

void send_ctext() {
  for (int i = 0; i < Settings.ctext_count && i < CTEXT_MAX; ++i) {
    char* line = Settings.ctext[i];
    if (line == nullptr || line[0] == '\0') continue;
    const std::size_t length = std::strlen(line);
    // The stored line end becomes the CR of the air, in the line itself.
    line[length - 1] = '\r';
    link_send(line, static_cast<std::uint16_t>(length));
  }
}
