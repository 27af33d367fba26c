#include "texts/tra.h"

#include "core/util_log.h"
#include "core/util_parsing.h"
#include "texts/dparser.h"
#include "texts/tra_parser.tab.h"

namespace orvex {

std::vector<Translation> parse_tra_file(Run& run, LexBuffer& buffer, TextMode text_mode) {
  return parse_entries<tra_grammar::Parser, Translation>(run, buffer, text_mode);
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
