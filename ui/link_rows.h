// The link's rows on the status screen: its state, sequence numbers,
// frames outstanding and retries; the station and the time left on T1 and
// T3; the digipeaters of its path.
#pragma once
#include <cstddef>

inline constexpr int LINK_ROWS = 3;
inline constexpr std::size_t LINK_ROW_SIZE = 96;

// The rows as they stand now, each at most 80 characters; while no link
// is up only the first says so, the others are empty.
void link_rows(char rows[LINK_ROWS][LINK_ROW_SIZE]);
