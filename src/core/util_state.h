// The run-wide state of the common services: log, backups, parsing contexts
// and the commands queued for the end of the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"

namespace orvex {

// The text a lexer reads, with the bounds of the token it read last.
struct LexBuffer {
  std::string name;
  std::string text;
  size_t position = 0;      // where the lexer goes on reading
  size_t token_start = 0;   // bounds of the last token
  size_t token_end = 0;

  std::string_view last_token() const {
    return std::string_view(text).substr(token_start, token_end - token_start);
  }
};

// One source being parsed: the position the error report shows.
struct ParseContext {
  int line = 1;
  int column = 1;       // just after the last token
  int token_width = 0;  // characters of the last token
  std::string file_name;
  std::shared_ptr<LexBuffer> buffer;
  bool warnings_only = false;  // text parsed from inside another source
};

struct UtilState {
  std::unique_ptr<platform::OutputFile> log;
  std::string log_file_name;
  std::optional<std::string> backup_directory;
  std::unique_ptr<platform::OutputFile> uninstall_list;
  std::unordered_set<std::string> backed_up{511};  // upper-cased, backslashed names
  // The copies of the backup directory by upper-cased final component: which
  // file (as named) each one is for. Copies are named by that component only.
  std::unordered_map<std::string, std::string> backup_names;
  std::vector<ParseContext> contexts;              // innermost last
  std::vector<std::string> end_of_run_commands;    // newest first
};

}  // namespace orvex
