// The entry point of the installation-log grammar.
#include "installer/tp_log.h"

#include "installer/log_parser.tab.h"
#include "texts/dparser.h"

namespace orvex {

std::vector<LogEntry> parse_log_file(Run& run, LexBuffer& buffer) {
  DparserFrame frame(run, buffer);
  std::vector<LogEntry> entries;
  log_grammar::Parser parser(frame, entries);
  parser.parse();
  return entries;
}

}  // namespace orvex
