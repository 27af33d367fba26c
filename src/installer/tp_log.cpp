// The entry point of the installation-log grammar.
#include "installer/tp_log.h"

#include "installer/log_parser.tab.h"
#include "texts/dparser.h"

namespace orvex {

std::vector<LogEntry> parse_log_file(Run& run, LexBuffer& buffer) {
  return parse_entries<log_grammar::Parser, LogEntry>(run, buffer);
}

}  // namespace orvex
