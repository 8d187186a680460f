// The configuration file reader, the shared text routines and key macros.
#pragma once
#include <cstdint>

#include "config/settings.h"
#include "config/text.h"

// The file config_read reads; the command line may name another.
inline constexpr int CONFIG_PATH_MAX = 39;
extern char config_path[CONFIG_PATH_MAX + 1];

// Where the reader's messages go: the console of the layer above, set at
// start-up; nullptr drops them.
using ConfigConsole = void (*)(const char* text);
void config_console_use(ConfigConsole write);

int config_read();
// The keywords of VEK.CFG and their handlers, ended by a null word.
extern const WordEntry config_keywords[];
void config_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The define keyword's handler (key name and macro text).
int config_define(char* rest);

int parse_key_macro(KeyMacro& macro, const char* text);
