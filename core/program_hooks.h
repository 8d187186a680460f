// The hooks of the lower layers set to the program's own routines: called
// by program_boot, so that the program and every test that boots share one
// wiring; a tool that runs parts of the program without booting calls it.
#pragma once

void program_hooks();
