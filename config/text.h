// The small text routines shared by the configuration reader, the path
// parser and the remote command server: words, blanks and word tables.
#pragma once
#include <cstdint>

inline constexpr int WORD_MAX = 79;

// A (word, handler) table ended by an entry with a null word. A handler
// gets the rest of the line; 0 = go on.
using WordHandler = int (*)(char* rest);
struct WordEntry {
  const char* word;
  WordHandler handler;
};

char* skip_blanks(char* text);
char* next_word(char* text, char* word);  // word holds WORD_MAX + 1 bytes
void trim_end(char* text);
std::int16_t dispatch_word(char* text, const WordEntry* table);
bool is_white(char c);
