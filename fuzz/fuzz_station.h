// The program's modules as start-up leaves them, for targets that feed the
// receive path: fresh machine and state for every input, the test air on
// the printer port, and what the program queued to send taken apart again
// with the tests' reference coders.
#pragma once
#include <cstdint>
#include <vector>

#include "radio/sim/test_air.h"
#include "tests/support/ax25_ref.h"

namespace fuzz {

inline constexpr const char* kMyCall = "N0CALL";
inline constexpr const char* kRemote = "REMOTE";

// Boots the virtual machine, resets every module, sets the program up as
// start-up does (call N0CALL, two leading flags) and plugs `air` in.
void station_boot(radio::TestAir& air);
// A frame from `kRemote` (or any encoded frame) through the receive
// dispatch, in a heap block of exactly its size.
void station_receive(const std::vector<std::uint8_t>& bytes_with_fcs);
void station_receive(const ax25_ref::Frame& frame);
// What the program queued to send, taken apart (every frame must parse,
// with a good FCS); the queue is emptied.
std::vector<ax25_ref::Decoded> station_sent();
// The link record's invariants: state and sequence numbers in range, the
// window's frames in consecutive entries from the oldest unacknowledged
// one, the byte queue's count its chunks' sum, nothing held when down.
void check_link();

}  // namespace fuzz
