// Regular expressions in the Emacs syntax that the command line and the
// mod scripts use: "." any character, "* + ?" repetition, "[...]" and
// "[^...]" sets, "^ $" line anchors, "\( \)" groups, "\|" alternatives, "\b"
// word boundaries, "\1".."\9" in replacements. As in Emacs, "." matches any
// character but a line break. Covered by util_regex_test.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class Regex {
 public:
  enum Case { kCaseSensitive, kCaseInsensitive };
  // Fails with Failure naming the pattern when it does not compile.
  Regex(const std::string& pattern, Case case_mode);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Whether the expression matches anywhere in the text.
  bool search(std::string_view text) const;
  // Whether it matches at the start of the text (not necessarily all of it).
  bool match_prefix(std::string_view text) const;
  // Whether it matches the whole text.
  bool match_all(std::string_view text) const;

  struct Match {
    size_t start = 0, end = 0;
    std::string group(size_t n) const { return n < groups.size() ? groups[n] : std::string(); }
    std::vector<std::string> groups;  // group 0 is the whole match
  };
  // The first match starting at or after `from`; false when none.
  bool search_from(std::string_view text, size_t from, Match& match) const;
  // Every match replaced by `replacement`, in which \0..\9 insert groups and
  // "\\" a backslash.
  std::string replace_all(std::string_view text, const std::string& replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvex
