// The configuration file reader, the shared text routines and key macros.
#pragma once
#include <cstdint>

#include "config/settings.h"

inline constexpr int WORD_MAX = 79;

// A (word, handler) table ended by an entry with a null word. A handler
// gets the rest of the line; 0 = go on.
using WordHandler = int (*)(char* rest);
struct WordEntry {
  const char* word;
  WordHandler handler;
};

int config_read();
// The keywords of VEK.CFG and their handlers, ended by a null word.
extern const WordEntry config_keywords[];
void config_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* skip_blanks(char* text);
char* next_word(char* text, char* word);  // word holds WORD_MAX + 1 bytes
void trim_end(char* text);
std::int16_t dispatch_word(char* text, const WordEntry* table);
bool is_white(char c);

// The define keyword's handler (key name and macro text).
int config_define(char* rest);

int parse_key_macro(KeyMacro& macro, const char* text);
