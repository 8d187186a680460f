// What the lower layers do when the heap runs out: the program's fatal
// stop, which they cannot reach themselves; set once at start-up.
#pragma once

using OutOfMemoryStop = void (*)();
void out_of_memory_use(OutOfMemoryStop stop);
// Calls the stop; should it return, or none be set, the process aborts.
[[noreturn]] void out_of_memory();
