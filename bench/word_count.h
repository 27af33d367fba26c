// The plain pass the parsing benchmarks are measured against: words counted
// as wc -w counts them (runs of bytes other than blanks and line breaks).
#pragma once

#include <cstddef>
#include <string>

inline size_t count_words(const std::string& bytes) {
  size_t words = 0;
  bool in_word = false;
  for (unsigned char c : bytes) {
    bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    words += !blank && !in_word;
    in_word = !blank;
  }
  return words;
}
