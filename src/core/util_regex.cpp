#include "core/util_regex.h"

#include <boost/regex.hpp>
#include <vector>

#include "core/util_failure.h"

namespace orvex {

struct Regex::Impl {
  boost::regex expression;
  // The pattern starts with ".*" and has no alternative: see search_lines.
  bool leading_any = false;
};

namespace {

// As in Emacs, "." does not match a line break: a pattern never runs on from
// one line of a text into the next.
constexpr auto kMatchFlags = boost::match_not_dot_newline;

}  // namespace

Regex::Regex(const std::string& pattern, Case case_mode) : impl_(std::make_unique<Impl>()) {
  // no_mod_s: "." stops at line breaks, as in Emacs.
  boost::regex::flag_type flags = boost::regex::emacs | boost::regex::no_mod_s;
  if (case_mode == kCaseInsensitive) flags = flags | boost::regex::icase;
  impl_->leading_any = pattern.starts_with(".*") &&
                       (pattern.size() == 2 || (pattern[2] != '*' && pattern[2] != '+')) &&
                       pattern.find("\\|") == std::string::npos;
  try {
    impl_->expression.assign(pattern, flags);
  } catch (const boost::regex_error& error) {
    throw Failure("invalid regular expression [" + pattern + "]: " + error.what());
  }
}

// Defaulted here, where Impl is complete, because destroying impl_ needs its full definition.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

template <class Fn>
auto guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::runtime_error& error) {
    // Boost gives up on pathological patterns instead of running forever.
    throw Failure(std::string("regular expression too complex: ") + error.what());
  }
}

}  // namespace

namespace {

using Results = boost::match_results<std::string_view::const_iterator>;

// Every byte "." may not match is taken as ending a line (a few more than
// the engine's line breaks only adds places to try).
bool ends_line(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\n' || u == '\r' || u == '\f' || u == '\v' || u == 0x85;
}

// A pattern that starts with ".*" (and has no "\|") matches at some place of
// a line only if it matches at the line's start too, where ".*" takes the
// text before that place as well; so its leftmost match starts at `from` or
// right after a line break. Trying those places alone gives the engine's own
// answer, where trying every place costs the square of the line's length
// and a line of a few thousand bytes makes the engine give up.
bool search_lines(const boost::regex& expression, std::string_view text, size_t from,
                  Results& results) {
  size_t start = from;
  while (true) {
    auto flags = kMatchFlags | boost::match_continuous;
    if (start > 0) flags = flags | boost::match_prev_avail;
    if (boost::regex_search(text.begin() + static_cast<long>(start), text.end(), results,
                            expression, flags)) {
      return true;
    }
    while (start < text.size() && !ends_line(text[start])) ++start;
    if (start == text.size()) return false;
    ++start;
  }
}

}  // namespace

bool Regex::search(std::string_view text) const {
  return guarded([&] {
    if (impl_->leading_any) {
      Results results;
      return search_lines(impl_->expression, text, 0, results);
    }
    return boost::regex_search(text.begin(), text.end(), impl_->expression, kMatchFlags);
  });
}

bool Regex::match_prefix(std::string_view text) const {
  return guarded([&] {
    // match_continuous pins the match to the first character: "b" is not found in "ab".
    return boost::regex_search(text.begin(), text.end(), impl_->expression,
                               kMatchFlags | boost::match_continuous);
  });
}

bool Regex::match_all(std::string_view text) const {
  return guarded([&] { return boost::regex_match(text.begin(), text.end(), impl_->expression, kMatchFlags);
  });
}

bool Regex::search_from(std::string_view text, size_t from, Match& match) const {
  if (from > text.size()) return false;
  return guarded([&] {
    Results results;
    auto flags = from > 0 ? kMatchFlags | boost::match_prev_avail : kMatchFlags;
    const bool found =
        impl_->leading_any
            ? search_lines(impl_->expression, text, from, results)
            : boost::regex_search(text.begin() + static_cast<long>(from), text.end(), results,
                                  impl_->expression, flags);
    if (!found) return false;
    match.start = static_cast<size_t>(results[0].first - text.begin());
    match.end = static_cast<size_t>(results[0].second - text.begin());
    match.groups.clear();
    for (size_t i = 0; i < results.size(); ++i) match.groups.push_back(results[i].str());
    return true;
  });
}

std::string Regex::replace_all(std::string_view text, const std::string& replacement) const {
  std::string result;
  size_t position = 0;
  Match match;
  while (position <= text.size() && search_from(text, position, match)) {
    result.append(text.substr(position, match.start - position));
    for (size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      // "\0" to "\9" insert a group and "\\" one backslash; any other backslash, a trailing one
      // included, is copied as it stands.
      if (c == '\\' && i + 1 < replacement.size()) {
        char next = replacement[i + 1];
        if (next >= '0' && next <= '9') {
          result += match.group(static_cast<size_t>(next - '0'));
          ++i;
          continue;
        }
        if (next == '\\') {
          result += '\\';
          ++i;
          continue;
        }
      }
      result += c;
    }
    // An empty match must still advance, or the loop would never end: replacing "x*" by "-" in
    // "ab" gives "-a-b-".
    if (match.end == match.start) {
      if (match.end < text.size()) result += text[match.end];
      position = match.end + 1;
    } else {
      position = match.end;
    }
  }
  // After an empty match at the end, position is text.size() + 1, for which substr would throw.
  if (position < text.size()) result.append(text.substr(position));
  return result;
}

}  // namespace orvex
