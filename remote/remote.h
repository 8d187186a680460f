// Remote "//" commands of the connected station.
#pragma once
#include <cstdint>

#include "remote/line_ends.h"

void remote_command(char* text);
void remote_reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
int send_file(const char* name, const char* end_marker);

// Files the program is writing (the log, an open capture file), by device
// and inode number: neither //type nor //dir serves them. Set at start-up;
// none until then.
using RemoteFileKept = bool (*)(std::uint64_t device, std::uint64_t inode);
void remote_kept_files_use(RemoteFileKept kept);
