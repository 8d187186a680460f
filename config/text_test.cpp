// The shared text routines: white space, words, trimming and table lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"

namespace {

TEST(IsWhite, ExactlySixCharacters) {
  for (int c = -128; c < 128; ++c) {
    bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(is_white(static_cast<char>(c)), expected) << c;
  }
}

TEST(SkipBlanks, StopsAtFirstOtherCharacterOrEnd) {
  char a[] = " \t\n\v\f\rx y";
  EXPECT_EQ(skip_blanks(a), a + 6);
  char b[] = "   ";
  EXPECT_EQ(skip_blanks(b), b + 3);
  char c[] = "\xa0 x";  // 0xA0 is no blank here
  EXPECT_EQ(skip_blanks(c), c);
}

struct WordCase {
  const char* text;
  const char* word;
  const char* rest;
};

const std::vector<WordCase> kWords = {
    {"mycall MYCALL", "mycall", "MYCALL"},
    {"mycall,MYCALL", "mycall", "MYCALL"},
    {"MyCall,, \t,x", "mycall", ",x"},
    {",abc", "", "abc"},
    {" abc", "", "abc"},
    {"word\n", "word", ""},
    {"ABC\xc4XYZ rest", "abc\xc4xyz", "rest"},
    {"", "", ""},
    {"a-b_C9 z", "a-b_c9", "z"},
};

TEST(NextWord, CopiesLowerCasedWordAndSkipsSeparators) {
  for (const WordCase& c : kWords) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    char word[WORD_MAX + 1];
    char* rest = next_word(text.data(), word);
    EXPECT_STREQ(word, c.word);
    EXPECT_STREQ(rest, c.rest);
    EXPECT_STREQ(c.text, text.c_str()) << "text unchanged";
  }
}

TEST(NextWord, LongWordIsCutAndPassedOver) {
  std::string text = std::string(100, 'W') + " rest";
  char word[WORD_MAX + 2];
  word[WORD_MAX + 1] = '#';
  char* rest = next_word(text.data(), word);
  EXPECT_EQ(std::string(word), std::string(WORD_MAX, 'w'));
  EXPECT_EQ(word[WORD_MAX + 1], '#') << "buffer of WORD_MAX + 1 bytes";
  EXPECT_STREQ(rest, "rest");
}

TEST(TrimEnd, RemovesTrailingWhiteSpaceOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"text \t\r\n", "text"}, {"  a b  ", "  a b"}, {" \n ", ""}, {"", ""}, {"x\xa0", "x\xa0"}};
  for (auto [in, out] : cases) {
    std::string s = in;
    trim_end(s.data());
    EXPECT_STREQ(s.c_str(), out);
  }
}

std::string seen;
int handler_a(char* rest) {
  seen = std::string("a:") + rest;
  return 0;
}
int handler_b(char* rest) {
  seen = std::string("b:") + rest;
  return 7;
}
const WordEntry kTable[] = {{"alpha", handler_a}, {"beta", handler_b}, {"alpha", handler_b}, {nullptr, nullptr}};

TEST(DispatchWord, WholeWordsWithoutRegardToCase) {
  struct Row {
    const char* text;
    int result;
    const char* seen;
  };
  const Row rows[] = {{"alpha one two", 0, "a:one two"},
                      {"BETA,  x", 7, "b:x"},
                      {"Alpha", 0, "a:"},
                      {"alph x", -1, ""},
                      {"alphabet", -1, ""},
                      {"", -1, ""},
                      {" alpha", -1, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    seen.clear();
    std::string text = r.text;
    EXPECT_EQ(dispatch_word(text.data(), kTable), r.result);
    EXPECT_EQ(seen, r.seen);
  }
}

}  // namespace
