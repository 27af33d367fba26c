// The installation log "Orvex.log": which components of which TP2 files are
// installed, oldest first. This file holds its entries and its grammar
// (log_parser.y); covered by tp_log_test.cpp.
//
// The file is text, one line per installed component:
//   ~TP2 NAME~ #language #component
// with "//" comment lines (the header, recently removed components) that the
// lexer skips. Reading upper-cases the TP2 name; every entry read is
// installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run.h"

namespace orvex {

enum class LogState { kInstalled, kTemporarilyUninstalled, kPermanentlyUninstalled };

struct LogEntry {
  std::string tp2;      // upper case
  int32_t language = 0;  // the LANGUAGE used, 0 when the TP2 has none
  int32_t component = 0;
  LogState state = LogState::kInstalled;
};

// The log entry point of the parser frame: parses the buffer of the current
// parsing context (callers go through parse_file, timing label "parsing .log
// files"). Errors are reported positioned and fail.
std::vector<LogEntry> parse_log_file(Run& run, LexBuffer& buffer);

}  // namespace orvex
