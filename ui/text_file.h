// The dialogue of the commands that write a text file (ALT-J, ALT-W): the
// name prompt, the overwrite question, and the message that says how it went.
#pragma once
#include <cstdio>

// Writes the text; false after a write error.
using TextFileWriter = bool (*)(std::FILE* file);

// prompt: the name question; saved: the message on success, with one %s
// for the file name.
void text_file_command(const char* prompt, const char* saved, TextFileWriter write);
