// Remote "//" commands of the connected station.
#pragma once
#include <cstdint>

#include "remote/line_ends.h"

void remote_command(char* text);
void remote_reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
int send_file(const char* name, const char* end_marker);
