// Capture of the terminal window to a file, and upload of a text file.
#pragma once
#include <cstdint>

extern std::int32_t capture_free;
extern std::int32_t capture_bytes;
extern char capture_name[41];

void capture_init();
// An open file closed unwritten, the buffer freed: as before start-up.
void capture_reset();
int capture_active();
// Whether the file with this device and inode number is the open capture file.
bool capture_holds(std::uint64_t device, std::uint64_t inode);
void capture_open(const char* name);
void capture_close();
void capture_write(const char* bytes, std::uint16_t length);
void capture_flush();
// A failed write to the capture file, and the first good one after it, each
// leave a line for the user ("    Write error on NAME"); the keyboard loop
// takes it (nullptr when there is none) and shows it on the input line.
const char* capture_notice_take();
void capture_command();
void upload_file();
void to_upper(char* text);
