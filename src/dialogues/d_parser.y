/* The grammar of D files: a list of D actions (d_actions.h). The language
   and what each production builds are described in d_parser.h; the
   actions here only assemble records, the helpers there do the rest.
   Every list is left-recursive, so the parser's stack stays a few entries
   deep however many states, transitions or chain lines a file has. */

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {orvex::d_grammar}
%define api.parser.class {Parser}
%define api.value.type variant
%define api.location.type {orvex::SourceSpan}
%define parse.error detailed
%define parse.lac full
%locations
%param {orvex::DParseFrame& frame}
%parse-param {std::vector<orvex::DAction>& result}

%code requires {
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "dialogues/d_actions.h"
#include "dialogues/d_parser.h"
#include "texts/dparser.h"
}

%code {

namespace orvex::d_grammar {
int yylex(Parser::value_type* value, Parser::location_type* location, DParseFrame& frame);
}
}

%include "texts/dlexer_tokens.yy"
%include "texts/text_production_types.yy"

%nterm <std::vector<orvex::DAction>> d_actions
%nterm <orvex::DAction> d_action chain_action
%nterm <std::string> name unit_name
%nterm <std::optional<std::string>> opt_flags
%nterm <std::vector<std::string>> labels more_labels
%nterm <std::optional<int32_t>> opt_weight opt_position
%nterm <std::vector<orvex::State>> states state
%nterm <std::vector<orvex::TextRef>> says
%nterm <std::vector<orvex::Transition>> chain_end
%nterm <orvex::TransitionTarget> target
%nterm <std::optional<std::string>> opt_reply_trigger opt_line_trigger opt_do
%nterm <orvex::DChain> chain_head chain_body interjection
%nterm <std::vector<orvex::DChainLine>> chain_lines
%nterm <orvex::DChainLine> chain_line
%nterm <std::vector<std::pair<bool, orvex::TextRef>>> chain2_lines

%%

d_file
  : d_actions
      {
        result = std::move($1);
        for (size_t i = frame.extra.size(); i-- > 0;) result.push_back(std::move(frame.extra[i]));
        frame.extra.clear();
      }
  ;

d_actions
  : %empty                { }
  | d_actions d_action
      {
        $$ = std::move($1);
        if (frame.keep_actions) {
          $$.push_back(std::move($2));
        } else {
          frame.extra.clear();
        }
      }
  ;

name
  : STRING                { $$ = orvex::upper($1); }
  ;

/* A dialogue name that becomes the current unit. */
unit_name
  : STRING
      {
        $$ = orvex::upper($1);
        frame.unit = $$;
      }
  ;

opt_flags
  : %empty                { }
  | STRING                { $$ = std::move($1); }
  ;

d_action
  : BEGIN unit_name opt_flags states
      {
        orvex::DCreate create;
        create.dialogue.name = std::move($2);
        if ($3) create.dialogue.flags = orvex::int_or_error(frame.run, *$3);
        create.dialogue.states = std::move($4);
        $$ = std::move(create);
      }
  | APPEND unit_name states END
      {
        frame.unit.reset();
        $$ = orvex::DAppend{std::move($2), std::move($3)};
      }
  | EXTEND_TOP unit_name labels opt_position transitions END
      {
        frame.unit.reset();
        $$ = orvex::DExtendTop{std::move($2), std::move($3), $4, std::move(frame.transitions)};
      }
  | EXTEND_BOTTOM unit_name labels opt_position transitions END
      {
        frame.unit.reset();
        $$ = orvex::DExtendBottom{std::move($2), std::move($3), $4, std::move(frame.transitions)};
      }
  | REPLACE unit_name states END
      {
        frame.unit.reset();
        $$ = orvex::DReplace{std::move($2), std::move($3)};
      }
  | REPLACE_SAY name STRING text
      { $$ = orvex::DReplaceSay{std::move($2), std::move($3), orvex::unbox($4)}; }
  | REPLACE_STATE_TRIGGER unit_name STRING STRING more_labels
      {
        $5.insert($5.begin(), std::move($3));
        $$ = orvex::DReplaceStateTrigger{std::move($2), std::move($5),
                                         orvex::checked_state_trigger(frame, std::move($4), @4)};
      }
  | ADD_STATE_TRIGGER unit_name STRING STRING more_labels
      {
        $5.insert($5.begin(), std::move($3));
        $$ = orvex::DAddStateTrigger{std::move($2), std::move($5),
                                     orvex::checked_state_trigger(frame, std::move($4), @4)};
      }
  | ADD_TRANS_TRIGGER unit_name STRING STRING more_labels
      {
        $5.insert($5.begin(), std::move($3));
        $$ = orvex::DAddTransTrigger{std::move($2), std::move($5),
                                     orvex::checked_state_trigger(frame, std::move($4), @4)};
      }
  | SET_WEIGHT name STRING STRING_REF
      { $$ = orvex::DSetWeight{std::move($2), std::move($3), $4}; }
  | chain_action          { $$ = std::move($1); }
  | REPLACE_TRIGGER_TEXT name STRING STRING
      { $$ = orvex::DReplaceTriggerText{std::move($2), std::move($3), std::move($4)}; }
  | REPLACE_ACTION_TEXT name STRING STRING
      { $$ = orvex::DReplaceActionText{std::move($2), std::move($3), std::move($4)}; }
  | REPLACE_ACTION_TEXT_PROCESS name STRING STRING
      {
        $$ = orvex::DReplaceActionText{std::move($2), std::move($3),
                                       orvex::processed_action(frame, std::move($4), @4)};
      }
  ;

labels
  : STRING                { $$.push_back(std::move($1)); }
  | labels STRING         { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

more_labels
  : %empty                { }
  | more_labels STRING    { $$ = std::move($1); $$.push_back(std::move($2)); }
  ;

opt_position
  : %empty                { }
  | STRING_REF            { $$ = $1; }
  ;

opt_weight
  : %empty                { }
  | WEIGHT STRING_REF     { $$ = $2; }
  ;

/* --- States ------------------------------------------------------------------ */

states
  : %empty                { }
  | states state
      {
        $$ = std::move($1);
        if (frame.keep_actions) {
          for (orvex::State& s : $2) $$.push_back(std::move(s));
        }
      }
  ;

opt_then
  : %empty
  | THEN
  ;

opt_begin
  : %empty
  | BEGIN
  ;

state
  : IF opt_weight STRING opt_then opt_begin STRING SAY says transitions END
      {
        $$ = orvex::state_series(frame, $2, orvex::checked_state_trigger(frame, std::move($3), @3),
                                 std::move($6), std::move($8), std::move(frame.transitions));
      }
  | APPENDI name
      {
        frame.saved_units.push_back(frame.unit);
        frame.unit = $2;
      }
    states END
      {
        frame.unit = std::move(frame.saved_units.back());
        frame.saved_units.pop_back();
        frame.extra.push_back(orvex::DAppend{std::move($2), std::move($4)});
      }
  | CHAIN2 name STRING chain2_lines END name STRING
      {
        orvex::DChain2 chain;
        chain.dialogue = orvex::current_unit(frame);
        chain.other = std::move($2);
        chain.label = std::move($3);
        std::string speaker = chain.dialogue;
        for (auto& [switched, said] : $4) {
          if (switched) speaker = speaker == chain.dialogue ? chain.other : chain.dialogue;
          chain.lines.push_back(orvex::DChain2Line{speaker, std::move(said)});
        }
        chain.end_dialogue = std::move($6);
        chain.end_label = std::move($7);
        frame.extra.push_back(std::move(chain));
      }
  ;

says
  : text                  { $$.push_back(orvex::unbox($1)); }
  | says EQUALS text      { $$ = std::move($1); $$.push_back(orvex::unbox($3)); }
  ;

chain2_lines
  : text                  { $$.emplace_back(false, orvex::unbox($1)); }
  | chain2_lines EQUALS text
      { $$ = std::move($1); $$.emplace_back(false, orvex::unbox($3)); }
  | chain2_lines EQUALSEQUALS text
      { $$ = std::move($1); $$.emplace_back(true, orvex::unbox($3)); }
  ;

/* --- Transitions ------------------------------------------------------------- */

/* A list of transitions is built in the frame, each transition put there as
   soon as it is read: a transition is a large value, and no list of them
   starts before the one being read is taken by the rule that holds it. */
transitions
  : %empty                { frame.transitions.clear(); }
  | transitions transition
  ;

transition
  : IF STRING opt_then features target
      {
        orvex::Transition& t = frame.transition;
        t.trigger = orvex::checked_trigger(frame, std::move($2), @2);
        t.next = std::move($5);
        frame.transitions.push_back(std::move(t));
      }
  | PLUS opt_reply_trigger PLUS text features target
      {
        // The reply text comes first: a REPLY among the features replaces it.
        orvex::Transition& t = frame.transition;
        t.trigger = std::move($2);
        if (!t.reply) t.reply = orvex::unbox($4);
        t.next = std::move($6);
        frame.transitions.push_back(std::move(t));
      }
  | COPY_TRANS STRING STRING
      {
        frame.transitions.push_back(
            orvex::make_transition(orvex::CopyTarget{std::move($2), std::move($3)}));
      }
  ;

opt_reply_trigger
  : %empty                { }
  | STRING                { $$ = orvex::checked_trigger(frame, std::move($1), @1); }
  ;

/* The features go straight into the frame's transition being built: a
   transition is a large value, not worth moving through the parser's stack
   at every feature. No transition starts before the one being built ends. */
features
  : %empty                { frame.transition = orvex::Transition{}; }
  | features REPLY text   { frame.transition.reply = orvex::unbox($3); }
  | features DO STRING
      { frame.transition.action = orvex::checked_action(frame, std::move($3), @3); }
  | features JOURNAL text
      { frame.transition.journal = orvex::Journal{orvex::JournalKind::kPlain, orvex::unbox($3)}; }
  | features SOLVED_JOURNAL text
      { frame.transition.journal = orvex::Journal{orvex::JournalKind::kSolved, orvex::unbox($3)}; }
  | features UNSOLVED_JOURNAL text
      {
        frame.transition.journal = orvex::Journal{orvex::JournalKind::kUnsolved, orvex::unbox($3)};
      }
  | features FLAGS STRING
      { frame.transition.flags = orvex::int_or_error(frame.run, $3); }
  ;

target
  : GOTO STRING           { $$ = orvex::SymbolicTarget{orvex::current_unit(frame), std::move($2)}; }
  | PLUS STRING           { $$ = orvex::SymbolicTarget{orvex::current_unit(frame), std::move($2)}; }
  | EXTERN name STRING    { $$ = orvex::SymbolicTarget{std::move($2), std::move($3)}; }
  | EXIT                  { $$ = orvex::ExitTarget{}; }
  ;

/* --- Chains -------------------------------------------------------------------- */

chain_action
  : chain_head chain_body chain_end
      {
        $$ = std::move($1);
        orvex::DChain& chain = std::get<orvex::DChain>($$);
        chain.lines = std::move($2.lines);
        chain.ending = std::move($3);
      }
  | INTERJECT interjection END STRING STRING
      {
        $2.ending.push_back(
            orvex::make_transition(orvex::SymbolicTarget{std::move($4), std::move($5)}));
        $$ = std::move($2);
      }
  | INTERJECT_COPY_TRANS interjection END
      {
        $2.ending.push_back(orvex::make_transition(orvex::CopyTarget{$2.dialogue, $2.label}));
        $$ = std::move($2);
      }
  ;

chain_head
  : CHAIN3 unit_name STRING
      {
        $$.dialogue = std::move($2);
        $$.label = std::move($3);
      }
  | CHAIN3 IF opt_weight STRING THEN unit_name STRING
      {
        $$.entry_trigger = orvex::checked_trigger(frame, std::move($4), @4);
        $$.entry_weight = $3;
        $$.dialogue = std::move($6);
        $$.label = std::move($7);
      }
  ;

/* The first block is spoken by the current unit (the chain's dialogue),
   every later one by the dialogue named after its "==". */
chain_body
  : chain_lines
      {
        const std::string& speaker = orvex::current_unit(frame);
        for (orvex::DChainLine& l : $1) l.speaker = speaker;
        $$.lines = std::move($1);
      }
  | chain_body EQUALSEQUALS name chain_lines
      {
        $$ = std::move($1);
        for (orvex::DChainLine& l : $4) {
          l.speaker = $3;
          $$.lines.push_back(std::move(l));
        }
      }
  ;

interjection
  : unit_name STRING STRING
      {
        $$.dialogue = std::move($1);
        $$.label = std::move($2);
        $$.interjection_variable = std::move($3);
      }
  | interjection EQUALSEQUALS name chain_lines
      {
        $$ = std::move($1);
        for (orvex::DChainLine& l : $4) {
          l.speaker = $3;
          $$.lines.push_back(std::move(l));
        }
      }
  ;

chain_lines
  : chain_line            { orvex::add_chain_line($$, std::move($1)); }
  | chain_lines EQUALS chain_line
      { $$ = std::move($1); orvex::add_chain_line($$, std::move($3)); }
  ;

chain_line
  : opt_line_trigger text opt_do
      {
        $$.trigger = std::move($1);
        $$.text = orvex::unbox($2);
        $$.action = std::move($3);
      }
  ;

opt_line_trigger
  : %empty                { }
  | IF STRING THEN        { $$ = orvex::checked_trigger(frame, std::move($2), @2); }
  ;

opt_do
  : %empty                { }
  | DO STRING             { $$ = orvex::checked_action(frame, std::move($2), @2); }
  ;

chain_end
  : END name STRING
      { $$.push_back(orvex::make_transition(orvex::SymbolicTarget{std::move($2), std::move($3)})); }
  | EXTERN name STRING
      { $$.push_back(orvex::make_transition(orvex::SymbolicTarget{std::move($2), std::move($3)})); }
  | COPY_TRANS name STRING
      { $$.push_back(orvex::make_transition(orvex::CopyTarget{std::move($2), std::move($3)})); }
  | EXIT                  { $$.push_back(orvex::make_transition(orvex::ExitTarget{})); }
  | END transitions       { $$ = std::move(frame.transitions); }
  ;

%include "texts/text_production.yy"

%%

namespace orvex::d_grammar {

int yylex(Parser::value_type* value, Parser::location_type* location, DParseFrame& frame) {
  return next_parser_token(frame, *value, *location);
}

void Parser::error(const location_type&, const std::string& message) {
  report_syntax_error(frame, message);
}

}  // namespace orvex::d_grammar
