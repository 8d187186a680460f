// Address paths: a destination with its digipeaters, as text and reversed.
#include <cstdio>
#include <cstring>

#include "ax25/frame.h"
#include "config/config.h"

int parse_path(const char* text, Frame& frame) {
  char word[WORD_MAX + 1];
  // next_word only reads the text.
  char* p = next_word(const_cast<char*>(text), word);
  if (parse_call(word, frame.dest) != 0) return 0;
  frame.ndigis = 0;
  if (*p == '\0') return 1;
  p = next_word(p, word);
  if (word[0] != 'v') return 0;
  std::int16_t count = 0;
  while (*p != '\0') {
    p = next_word(p, word);
    // A seventh makes the path invalid, whether or not it is a call.
    if (count == MAX_DIGIS) return 0;
    if (parse_call(word, frame.digis[count]) != 0) return 0;
    ++count;
  }
  frame.ndigis = count;
  return 1;
}

// A received frame's digipeater count is trusted no further than the record.
static int digi_count(const Frame& frame) {
  if (frame.ndigis < 0) return 0;
  return frame.ndigis > MAX_DIGIS ? MAX_DIGIS : frame.ndigis;
}

const char* format_path(const Frame& frame) {
  // Six digipeaters need 75 characters.
  static char text[96];
  std::size_t length = 0;
  auto append = [&](const char* part) {
    std::size_t n = std::strlen(part);
    if (n > sizeof text - 1 - length) n = sizeof text - 1 - length;
    std::memcpy(text + length, part, n);
    length += n;
  };
  append(format_call(frame.dest));
  int n = digi_count(frame);
  for (int i = 0; i < n; ++i) {
    append(i == 0 ? " [via " : ",");
    append(format_call(frame.digis[i]));
  }
  if (n != 0) append("]");
  text[length] = '\0';
  return text;
}

void reverse_path(Frame& out, const Frame& in) {
  // Copied first, so out and in may be the same record.
  Address dest = in.source, source = in.dest;
  Address digis[MAX_DIGIS];
  int n = digi_count(in);
  for (int i = 0; i < n; ++i) digis[i] = in.digis[n - 1 - i];
  out.dest = dest;
  out.source = source;
  out.ndigis = in.ndigis;
  for (int i = 0; i < n; ++i) out.digis[i] = digis[i];
}
