/* The grammar of the installation log: one line per installed component,
   the TP2 file's name and the numbers of the language and the component
   ("~MYMOD/SETUP-MYMOD.TP2~ #0 #2"). Comments, which the log writes as its
   header and for recently removed components, are skipped by the lexer.
   Built on the parser frame of texts/dparser.h; called through
   parse_log_file (installer/tp_log.h). */

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {orvex::log_grammar}
%define api.parser.class {Parser}
%define api.value.type variant
%define api.location.type {orvex::SourceSpan}
%define parse.error detailed
%define parse.lac full
%locations
%param {orvex::DparserFrame& frame}
%parse-param {std::vector<orvex::LogEntry>& result}

%code requires {
#include <cstdint>
#include <string>
#include <vector>

#include "core/util_strings.h"
#include "installer/tp_log.h"
#include "texts/dparser.h"
}

%code {

namespace orvex::log_grammar {
int yylex(Parser::value_type* value, Parser::location_type* location, DparserFrame& frame);
}
}

%include "texts/dlexer_tokens.yy"
%nterm <std::vector<orvex::LogEntry>> log_lines

%%

log_file
  : log_lines               { result = std::move($1); }
  ;

log_lines
  : %empty                  { }
  | log_lines STRING STRING_REF STRING_REF
      {
        $$ = std::move($1);
        $$.push_back(LogEntry{orvex::upper($2), $3, $4, LogState::kInstalled});
      }
  ;

%%

namespace orvex::log_grammar {

int yylex(Parser::value_type* value, Parser::location_type* location, DparserFrame& frame) {
  return next_parser_token(frame, *value, *location);
}

void Parser::error(const location_type&, const std::string& message) {
  report_syntax_error(frame, message);
}

}  // namespace orvex::log_grammar
