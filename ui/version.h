// The program's version and date, as the banner, the status line and the
// remote version command give them.
#pragma once

inline constexpr const char* VEK_VERSION = "1.1e";
inline constexpr const char* VEK_DATE = "Aug 10 1993";
