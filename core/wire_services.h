// The hooks through which config/, remote/ and monitor/ reach the layers
// above them, set by program_boot() so that the program and every test
// that boots it have the same wiring.
#pragma once

void wire_config();
void wire_monitor();
