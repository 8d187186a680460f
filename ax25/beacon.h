// Beacons and the connect text.
#pragma once
#include <cstdint>

extern std::uint32_t beacon_deadline;
void beacon_send();
void beacon_arm();
void send_ctext();
