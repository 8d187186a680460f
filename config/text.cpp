// The small text routines shared by the configuration reader, the path
// parser and the remote command server.
#include <cstring>

#include "config/text.h"

bool is_white(char c) {
  // Bytes from 0x80 up are negative here and never count as white space.
  return c == ' ' || (c >= 9 && c <= 13);
}

char* skip_blanks(char* text) {
  while (is_white(*text)) ++text;
  return text;
}

char* next_word(char* text, char* word) {
  int length = 0;
  // A word longer than the buffer is cut; its tail is passed over, so it
  // cannot turn into the argument of the line.
  while (*text != '\0' && !is_white(*text) && *text != ',') {
    char c = *text++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (length < WORD_MAX) word[length++] = c;
  }
  word[length] = '\0';
  while (*text == ',') ++text;
  return skip_blanks(text);
}

void trim_end(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && is_white(text[length - 1])) --length;
  text[length] = '\0';
}

std::int16_t dispatch_word(char* text, const WordEntry* table) {
  char word[WORD_MAX + 1];
  char* rest = next_word(text, word);
  for (const WordEntry* entry = table; entry->word != nullptr; ++entry) {
    if (std::strcmp(entry->word, word) == 0) return static_cast<std::int16_t>(entry->handler(rest));
  }
  return -1;
}
