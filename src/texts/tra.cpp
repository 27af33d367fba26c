#include "texts/tra.h"

#include <cstring>

#include "core/util_log.h"
#include "core/util_parsing.h"
#include "texts/dparser.h"
#include "texts/tra_parser.tab.h"

namespace orvex {

namespace {

// Room for the entries of a TRA file, made before its parse. Every entry
// starts with "@", so the count of them is an upper bound that is exact for
// most files; texts and comments full of "@" would make it far too high, so
// it is also held to one entry per 8 bytes (an entry of a real file is
// longer), and a file above that grows its list as usual.
size_t expected_tra_entries(const LexBuffer& buffer) {
  const std::string& text = buffer.text;
  if (buffer.position >= text.size()) return 0;
  const char* p = text.data() + buffer.position;
  const char* const end = text.data() + text.size();
  const size_t cap = static_cast<size_t>(end - p) / 8 + 1;
  size_t count = 0;
  while (count < cap) {
    const void* found = std::memchr(p, '@', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    ++count;
    p = static_cast<const char*>(found) + 1;
  }
  return count;
}

}  // namespace

std::vector<Translation> parse_tra_file(Run& run, LexBuffer& buffer, TextMode text_mode) {
  return parse_entries<tra_grammar::Parser, Translation>(run, buffer, text_mode,
                                                         expected_tra_entries(buffer));
}

size_t load_tra_file(Run& run, const std::string& file_name, TextMode text_mode) {
  std::vector<Translation> entries =
      parse_file(run, file_name, "parsing .tra files",
                 [&](LexBuffer& buffer) { return parse_tra_file(run, buffer, text_mode); });
  const size_t count = entries.size();
  log_or_print(run, "[%s] has %d translation strings\n", file_name.c_str(), static_cast<int>(count));
  add_translations(run, std::move(entries));
  return count;
}

}  // namespace orvex
