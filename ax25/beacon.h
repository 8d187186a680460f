// Beacons and the connect text.
#pragma once
#include <cstdint>

extern std::uint32_t beacon_deadline;
void beacon_reset();  // timer stopped, as before start-up
// A UI command with Settings.btext to Settings.baddr. A baddr that does not
// parse sends nothing and puts one line in the window instead.
void beacon_send();
void beacon_arm();
void send_ctext();
