/* The grammar of TP2 files: the prelude, languages, components and their
   actions, patches and copy conditions, and the value and condition
   expressions. Built on the parser frame of texts/dparser.h (see
   docs/texts.md); called through parse_tp2_file (installer/tp.h), which
   states the operator table and the limits.

   Every list is left-recursive, so the parser's stack stays small however
   long a list is; each rule builds its record at once. */

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {orvex::tp2_grammar}
%define api.parser.class {Parser}
%define api.value.type variant
%define api.location.type {orvex::SourceSpan}
%define parse.error custom
%define parse.lac full
%locations
%param {orvex::Tp2Frame& frame}
%parse-param {orvex::tp2::Tp2File& result}

%code requires {
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "installer/tp.h"
#include "installer/tp_records.h"
#include "texts/dparser.h"
}

%code {
#include "core/util_files.h"
#include "core/util_strings.h"

namespace orvex::tp2_grammar {
int yylex(Parser::value_type* value, Parser::location_type* location, Tp2Frame& frame);

using namespace orvex::tp2;

template <class Op>
ValueExpr binary(ValueExpr& left, ValueExpr& right) {
  return value_binary<Op>(std::move(left), std::move(right));
}

// A copy written with its keyword; `no_backup` when "+" followed it.
// The patch list being read gets a patch of the given kind, made in place.
template <class Kind>
void add_patch(Tp2Frame& frame, Kind&& kind) {
  Patch& patch = frame.patch_lists.back().emplace_back();
  patch.kind.template emplace<std::decay_t<Kind>>(std::forward<Kind>(kind));
}

// The same for actions.
template <class Kind>
void add_action(Tp2Frame& frame, Kind&& kind) {
  Action& action = frame.action_lists.back().emplace_back();
  action.kind.template emplace<std::decay_t<Kind>>(std::forward<Kind>(kind));
}
std::vector<Action> take_actions(Tp2Frame& frame) {
  std::vector<Action> actions = std::move(frame.action_lists.back());
  frame.action_lists.pop_back();
  return actions;
}

// The patch list just read, taken from the frame.
std::vector<Patch> take_patches(Tp2Frame& frame) {
  std::vector<Patch> patches = std::move(frame.patch_lists.back());
  frame.patch_lists.pop_back();
  return patches;
}

CopySpec copy_spec(CopyKind kind, bool no_backup, CopySpec body) {
  body.kind = kind;
  body.backup = no_backup ? Backup::kNo : Backup::kYes;
  return body;
}
}
}

%include "texts/dlexer_tokens.yy"
%include "texts/text_production_types.yy"

%nterm <std::vector<orvex::tp2::Flag>> preludes
%nterm <orvex::tp2::Flag> prelude
%nterm <std::vector<std::string>> strings allow_missing using
%nterm <std::vector<orvex::tp2::Language>> languages
%nterm <orvex::tp2::Language> language
%nterm <std::vector<orvex::tp2::Component>> components
%nterm <orvex::tp2::Component> component
%nterm <std::vector<orvex::tp2::Action>> action_block else_part
%nterm <orvex::tp2::CopySpec> copy_body
%nterm <bool> no_backup glob
%nterm <std::vector<orvex::tp2::FilePair>> file_pairs
%nterm <std::vector<orvex::tp2::Patch>> patch_block
%nterm <std::vector<orvex::tp2::CopyCondition>> copy_conditions
%nterm <orvex::tp2::CopyCondition> copy_condition
%nterm <orvex::tp2::ActionCondition> action_condition condition_atom
%nterm <orvex::tp2::ValueExpr> value
%nterm <size_t> nots
%nterm <int32_t> integer
%nterm <orvex::tp2::Boxed<orvex::tp2::KitSpec>> kit

/* A run's inner ")" (see next_tp2_token in installer/tp.h); its value is
   where the run's content begins. It closes the whole value or condition
   before it, so it binds loosest. */
%token <size_t> RUN_CLOSE

/* Loosest first; prefix NOT, the tightest, needs no entry (see nots). */
%precedence RUN_CLOSE
%left AND
%left OR
%left PLUS MINUS
%left TIMES DIVIDE
%left QUESTION COLON
%left EQUALS GT GTE LT LTE

%%

tp2_file
  : BACKUP STRING AUTHOR STRING preludes allow_missing languages components
      {
        result.backup = std::move($2);
        result.author = std::move($4);
        result.flags = std::move($5);
        result.allow_missing = std::move($6);
        result.languages = std::move($7);
        result.components = std::move($8);
      }
  ;

preludes
  : %empty                  { }
  | preludes prelude        { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

prelude
  : AUTO_TRA STRING         { $$ = flag::AutoTra{std::move($2)}; }
  | MENU_STYLE STRING       { $$ = flag::MenuStyle{std::move($2)}; }
  | ASK_EVERY_COMPONENT     { $$ = flag::AskEveryComponent{}; }
  | ALWAYS actions END      { $$ = flag::Always{take_actions(frame)}; }
  ;

allow_missing
  : %empty                  { }
  | ALLOW_MISSING strings
      {
        $$ = std::move($2);
        for (std::string& name : $$) name = orvex::upper(name);
      }
  ;

strings
  : %empty                  { }
  | strings STRING          { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

languages
  : %empty                  { }
  | languages language      { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

language
  : LANGUAGE STRING STRING strings
      { $$ = Language{std::move($2), std::move($3), std::move($4)}; }
  ;

components
  : %empty                  { }
  | components component    { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

component
  : BEGIN text actions      { $$ = Component{orvex::unbox($2), take_actions(frame)}; }
  ;

/* Built in the frame as the patches are (see patches); an ACTION_IF's
   blocks nest in the list that gets the ACTION_IF. */
actions
  : %empty                  { frame.action_lists.emplace_back(); }
  | actions action
  ;

/* The body of ACTION_IF or ELSE. */
action_block
  : BEGIN { tp2_enter_block(frame, @1); } actions END
      { $$ = take_actions(frame); tp2_leave_block(frame); }
  ;

else_part
  : %empty                  { }
  | ELSE action_block       { $$ = std::move($2); }
  ;

action
  : COPY no_backup glob copy_body
      {
        add_action(frame,
                   copy_spec($3 ? CopyKind::kCopyGlob : CopyKind::kCopy, $2, std::move($4)));
      }
  | COPY_EXISTING no_backup copy_body
      { add_action(frame, copy_spec(CopyKind::kCopyExisting, $2, std::move($3))); }
  | COPY_EXISTING_REGEXP no_backup copy_body
      { add_action(frame, copy_spec(CopyKind::kCopyExistingRegexp, $2, std::move($3))); }
  | COPY_RANDOM strings patches
      { add_action(frame, action::CopyRandom{std::move($2), take_patches(frame)}); }
  | RANDOM_SEED integer     { add_action(frame, action::RandomSeed{$2}); }
  | COMPILE strings using   { add_action(frame, action::Compile{std::move($2), std::move($3)}); }
  | MKDIR strings           { add_action(frame, action::Mkdir{std::move($2)}); }
  | REQUIRE_FILE STRING text
      { add_action(frame, action::RequireFile{std::move($2), orvex::unbox($3)}); }
  | FORBID_FILE STRING text
      { add_action(frame, action::ForbidFile{std::move($2), orvex::unbox($3)}); }
  | APPEND STRING STRING copy_conditions
      { add_action(frame, action::Append{std::move($2), std::move($3), std::move($4)}); }
  | APPEND_COL STRING STRING copy_conditions
      { add_action(frame, action::AppendCol{std::move($2), column_entries($3), std::move($4)}); }
  | EXTEND_TOP STRING STRING patches using
      {
        add_action(frame, action::ExtendTop{false, std::move($2), std::move($3),
                                     take_patches(frame), std::move($5)});
      }
  | EXTEND_BOTTOM STRING STRING patches using
      {
        add_action(frame, action::ExtendBottom{false, std::move($2), std::move($3),
                                     take_patches(frame), std::move($5)});
      }
  | EXTEND_TOP_REGEXP STRING STRING patches using
      {
        add_action(frame, action::ExtendTop{true, std::move($2), std::move($3),
                                     take_patches(frame), std::move($5)});
      }
  | EXTEND_BOTTOM_REGEXP STRING STRING patches using
      {
        add_action(frame, action::ExtendBottom{true, std::move($2), std::move($3),
                                     take_patches(frame), std::move($5)});
      }
  | AT_EXIT STRING          { add_action(frame, action::AtExit{std::move($2)}); }
  | AT_INTERACTIVE_EXIT STRING
      { add_action(frame, action::AtInteractiveExit{std::move($2)}); }
  | AT_UNINSTALL STRING     { add_action(frame, action::AtUninstall{std::move($2)}); }
  | AT_INTERACTIVE_UNINSTALL STRING
      { add_action(frame, action::AtInteractiveUninstall{std::move($2)}); }
  | ADD_KIT kit             { add_action(frame, std::move($2)); }
  | ADD_MUSIC STRING STRING { add_action(frame, action::AddMusic{std::move($2), std::move($3)}); }
  | STRING_SET STRING text
      { add_action(frame, action::StringSet{std::move($2), orvex::unbox($3)}); }
  | UNINSTALL STRING integer
      { add_action(frame, action::Uninstall{std::move($2), $3}); }
  | FAIL text               { add_action(frame, action::Fail{orvex::unbox($2)}); }
  | PRINT text              { add_action(frame, action::Print{orvex::unbox($2)}); }
  | ACTION_IF action_condition THEN action_block else_part
      { add_action(frame, action::ActionIf{std::move($2), std::move($4), std::move($5)}); }
  ;

no_backup
  : %empty                  { $$ = false; }
  | PLUS                    { $$ = true; }
  ;

glob
  : %empty                  { $$ = false; }
  | GLOB                    { $$ = true; }
  ;

/* The part every copy shares: the file pairs, the patches, the conditions. */
copy_body
  : file_pairs patches copy_conditions
      {
        $$.file_pairs = std::move($1);
        $$.patches = take_patches(frame);
        $$.conditions = std::move($3);
      }
  ;

file_pairs
  : %empty                  { }
  | file_pairs STRING STRING
      { $$ = std::move($1); $$.push_back(FilePair{std::move($2), std::move($3)}); }
  ;

using
  : %empty                  { }
  | USING strings           { $$ = std::move($2); }
  ;

/* The name, the 13 further strings (the last one the 25STWEAP column),
   then the lower name, the mixed name and the help text. */
kit
  : STRING STRING STRING STRING STRING STRING STRING STRING STRING STRING STRING STRING
    STRING STRING SAY text SAY text SAY text
      {
        $$ = Boxed<KitSpec>(KitSpec{
            std::move($1), std::move($2), std::move($3), std::move($4), std::move($5),
            std::move($6), std::move($7), std::move($8), std::move($9), std::move($10),
            std::move($11), std::move($12), std::move($13), column_entries($14), orvex::unbox($16),
            orvex::unbox($18), orvex::unbox($20)});
      }
  ;

copy_conditions
  : %empty                  { }
  | copy_conditions copy_condition
      { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

copy_condition
  : IF STRING               { $$ = IfContains{std::move($2)}; }
  | UNLESS STRING           { $$ = UnlessContains{std::move($2)}; }
  | IF_SIZE_IS integer      { $$ = IfSizeIs{$2}; }
  | IF_EVAL value           { $$ = IfEval{std::move($2)}; }
  ;

/* A list of patches is built in the frame, each patch put there as soon as
   it is read (a patch is a large value); the rule that holds the list takes
   it. The lists of WHILE bodies nest in the list of their WHILE, so the
   frame holds a stack of lists: the list being read is the top one. */
patches
  : %empty                  { frame.patch_lists.emplace_back(); }
  | patches patch
  ;

/* The body of WHILE. */
patch_block
  : BEGIN { tp2_enter_block(frame, @1); } patches END
      { $$ = take_patches(frame); tp2_leave_block(frame); }
  ;

patch
  : SAY value text          { add_patch(frame, patch::Say{std::move($2), orvex::unbox($3)}); }
  | REPLACE STRING text     { add_patch(frame, patch::Replace{std::move($2), orvex::unbox($3)}); }
  | REPLACE_TEXTUALLY STRING STRING
      { add_patch(frame, patch::ReplaceTextually{std::move($2), std::move($3)}); }
  | REPLACE_BCS_BLOCK STRING STRING
      { add_patch(frame, patch::ReplaceBcsBlock{std::move($2), std::move($3)}); }
  | READ_BYTE value STRING  { add_patch(frame, patch::ReadByte{std::move($2), std::move($3)}); }
  | READ_SHORT value STRING { add_patch(frame, patch::ReadShort{std::move($2), std::move($3)}); }
  | READ_LONG value STRING  { add_patch(frame, patch::ReadLong{std::move($2), std::move($3)}); }
  | WRITE_BYTE value value  { add_patch(frame, patch::WriteByte{std::move($2), std::move($3)}); }
  | WRITE_SHORT value value { add_patch(frame, patch::WriteShort{std::move($2), std::move($3)}); }
  | WRITE_LONG value value  { add_patch(frame, patch::WriteLong{std::move($2), std::move($3)}); }
  | WRITE_ASCII value STRING
      { add_patch(frame, patch::WriteAscii{std::move($2), std::move($3)}); }
  | INSERT_BYTES value value
      { add_patch(frame, patch::InsertBytes{std::move($2), std::move($3)}); }
  | DELETE_BYTES value value
      { add_patch(frame, patch::DeleteBytes{std::move($2), std::move($3)}); }
  | SET STRING EQUALS value { add_patch(frame, patch::Set{std::move($2), std::move($4)}); }
  | WHILE value patch_block { add_patch(frame, patch::While{std::move($2), std::move($3)}); }
  | SET_2DA_ENTRY value value value STRING
      {
        add_patch(frame, patch::Set2daEntry{std::move($2), std::move($3), std::move($4),
                                            std::move($5)});
      }
  ;

/* NOT binds tighter than AND and OR, so its operand is always an atom: a
   run of NOTs is counted, not nested, and takes one parser stack entry. */
nots
  : NOT                     { $$ = 1; }
  | nots NOT                { $$ = $1 + 1; }
  ;

action_condition
  : condition_atom          { $$ = std::move($1); }
  | nots condition_atom     { $$ = condition_nots($1, std::move($2)); }
  | action_condition RUN_CLOSE
      { tp2_check_run_close(frame, @1, @2, $2); $$ = std::move($1); }
  | action_condition AND action_condition
      { $$ = condition_and(std::move($1), std::move($3)); }
  | action_condition OR action_condition
      { $$ = condition_or(std::move($1), std::move($3)); }
  ;

condition_atom
  : LPAREN action_condition RPAREN
      { $$ = std::move($2); }
  | FILE_EXISTS STRING      { $$ = condition_leaf(condition::FileExists{std::move($2)}); }
  | FILE_EXISTS_IN_GAME STRING
      { $$ = condition_leaf(condition::FileExistsInGame{std::move($2)}); }
  | FILE_SIZE STRING integer
      { $$ = condition_leaf(condition::FileSize{std::move($2), $3}); }
  | FILE_CONTAINS STRING STRING
      { $$ = condition_leaf(condition::FileContains{std::move($2), std::move($3)}); }
  ;

/* The atoms are written out, a literal and a parenthesised value, with and
   without NOTs before them: a literal, the commonest value of all, is then
   one reduction instead of two. */
value
  : STRING                  { $$ = value_literal(std::move($1)); }
  | LPAREN value RPAREN     { $$ = std::move($2); }
  | nots STRING             { $$ = value_nots($1, value_literal(std::move($2))); }
  | nots LPAREN value RPAREN
      { $$ = value_nots($1, std::move($3)); }
  | value RUN_CLOSE         { tp2_check_run_close(frame, @1, @2, $2); $$ = std::move($1); }
  | value PLUS value        { $$ = binary<value::Add>($1, $3); }
  | value MINUS value       { $$ = binary<value::Subtract>($1, $3); }
  | value TIMES value       { $$ = binary<value::Multiply>($1, $3); }
  | value DIVIDE value      { $$ = binary<value::Divide>($1, $3); }
  | value EQUALS value      { $$ = binary<value::Equal>($1, $3); }
  | value AND value         { $$ = binary<value::And>($1, $3); }
  | value OR value          { $$ = binary<value::Or>($1, $3); }
  | value GT value          { $$ = binary<value::Greater>($1, $3); }
  | value GTE value         { $$ = binary<value::GreaterEqual>($1, $3); }
  | value LT value          { $$ = binary<value::Less>($1, $3); }
  | value LTE value         { $$ = binary<value::LessEqual>($1, $3); }
  | value QUESTION value COLON value
      { $$ = value_conditional(std::move($1), std::move($3), std::move($5)); }
  ;

integer
  : STRING                  { $$ = tp2_integer(frame, @1, $1); }
  ;

%include "texts/text_production.yy"

%%

namespace orvex::tp2_grammar {

int yylex(Parser::value_type* value, Parser::location_type* location, Tp2Frame& frame) {
  return next_tp2_token(frame, *value, *location, Parser::token::LPAREN, Parser::token::RPAREN,
                        Parser::token::RUN_CLOSE, Parser::token::QUESTION, Parser::token::COLON);
}

void Parser::error(const location_type&, const std::string& message) {
  orvex::report_syntax_error(frame, message);
}

// The message of a syntax error, as Bison's detailed one, written as if the
// parentheses of a run were all there: RUN_CLOSE shows as ")", and is no
// expected token of its own, since ")" is expected wherever it is.
void Parser::report_syntax_error(const context& error_context) const {
  std::string message = "syntax error";
  if (!error_context.lookahead().empty()) {
    const symbol_kind_type unexpected = error_context.token() == symbol_kind::S_RUN_CLOSE
                                            ? symbol_kind::S_RPAREN
                                            : error_context.token();
    message += std::string(", unexpected ") + symbol_name(unexpected);
    symbol_kind_type expected[symbol_kind::YYNTOKENS];
    const int count = error_context.expected_tokens(expected, symbol_kind::YYNTOKENS);
    std::vector<symbol_kind_type> listed;
    for (int i = 0; i < count; ++i) {
      if (expected[i] != symbol_kind::S_RUN_CLOSE) listed.push_back(expected[i]);
    }
    // Bison names at most four expected tokens, and none when there are more.
    if (listed.size() <= 4) {
      for (size_t i = 0; i < listed.size(); ++i) {
        message += std::string(i == 0 ? ", expecting " : " or ") + symbol_name(listed[i]);
      }
    }
  }
  orvex::report_syntax_error(frame, message);
}

}  // namespace orvex::tp2_grammar
