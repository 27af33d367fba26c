/* The grammar of TRA (translation) files: entries "@N = text", in source
   order. The entry list is left-recursive, so the parser's stack stays
   small however many entries a file has. Built on the parser frame of
   texts/dparser.h (see docs/texts.md); called through parse_tra_file
   (texts/tra.h). */

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {orvex::tra_grammar}
%define api.parser.class {Parser}
%define api.value.type variant
%define api.location.type {orvex::SourceSpan}
%define parse.error detailed
%define parse.lac full
%locations
%param {orvex::DparserFrame& frame}
%parse-param {std::vector<orvex::Translation>& result}

%code requires {
#include <cstdint>
#include <string>
#include <vector>

#include "texts/dparser.h"
#include "texts/translations.h"
}

%code {
namespace orvex::tra_grammar {
int yylex(Parser::value_type* value, Parser::location_type* location, DparserFrame& frame);
}
}

%include "texts/dlexer_tokens.yy"
%include "texts/text_production_types.yy"
%nterm <std::vector<orvex::Translation>> entries

%%

tra_file
  : entries                         { result = std::move($1); }
  ;

entries
  : %empty                          { }
  | entries TRANS_REF EQUALS text   { $$ = std::move($1); $$.emplace_back($2, orvex::unbox($4)); }
  ;

%include "texts/text_production.yy"

%%

namespace orvex::tra_grammar {

int yylex(Parser::value_type* value, Parser::location_type* location, DparserFrame& frame) {
  return next_parser_token(frame, *value, *location);
}

void Parser::error(const location_type&, const std::string& message) {
  report_syntax_error(frame, message);
}

}  // namespace orvex::tra_grammar
