// The D language: D files parsed into D actions (d_actions.h) by the grammar
// of d_parser.y, on the parser frame shared with TRA and TP2 files
// (texts/dparser.h). Covered by d_parser_test.cpp.
//
//   d-file      { d-action }
//   d-action    BEGIN name [flags] { state }
//             | APPEND name { state } END
//             | EXTEND_TOP name label { label } [#position] { transition } END
//             | EXTEND_BOTTOM (EXTEND) ... likewise
//             | REPLACE name { state } END
//             | REPLACE_SAY name label text
//             | REPLACE_STATE_TRIGGER / ADD_STATE_TRIGGER / ADD_TRANS_TRIGGER
//                 name label trigger { label }
//             | SET_WEIGHT name label #weight
//             | chain-head chain-lines { == name chain-lines } chain-end
//             | INTERJECT name label variable { == name chain-lines } END name2 label2
//             | INTERJECT_COPY_TRANS name label variable { == name chain-lines } END
//             | REPLACE_TRIGGER_TEXT / REPLACE_ACTION_TEXT /
//               REPLACE_ACTION_TEXT_PROCESS name pattern replacement
//   state       IF [WEIGHT #w] trigger [THEN] [BEGIN] label SAY text { = text }
//                 { transition } END
//             | APPENDI name { state } END
//             | CHAIN2 name label text { (= | ==) text } END name2 label2
//   transition  IF trigger [THEN] { feature } target
//             | + [trigger] + text { feature } target
//             | COPY_TRANS name label
//   feature     REPLY text | DO action | JOURNAL text | SOLVED_JOURNAL text
//             | UNSOLVED_JOURNAL text | FLAGS number
//   target      GOTO label | + label | EXTERN name label | EXIT
//   chain-head  CHAIN3 (CHAIN) [IF [WEIGHT #w] trigger THEN] name label
//   chain-lines [IF trigger THEN] text [DO action] { = [IF trigger THEN] text [DO action] }
//   chain-end   END name label | EXTERN name label | COPY_TRANS name label | EXIT
//             | END { transition }
//
// The current unit is the dialogue that GOTO and + targets (and CHAIN2) go
// to: set by BEGIN, APPEND, EXTEND_*, REPLACE, the three trigger actions and
// the chains, cleared by the END of an APPEND, EXTEND or REPLACE block, and
// inside APPENDI the APPENDI's dialogue. Without one: "No current unit (use
// BEGIN)". APPENDI and CHAIN2 become actions of their own, placed after the
// top-level actions, the most recent first.
//
// SAY t1 = t2 = t3 is a series of states: the first has the label, trigger
// and weight, the others generated labels; each leads to the next, the last
// has the transitions. In a block of chain lines each line's trigger is the
// block's first trigger, a line feed and its own.
//
// Every trigger text (of states, transitions, chain heads and lines, and the
// added triggers) is compiled as a script trigger list and printed back, and
// every action text as an action list, against the game; a failure is
// reported in the context "trigger list near line L, column C of FILE" (or
// "action list ..."), L and C being where the text starts, and ends the
// parse. The texts themselves stay as written, with two exceptions: a text
// that holds texts to resolve (a ~string~ or @number argument) is kept as
// printed back, with those texts as the strrefs they resolve to, since the
// game reads neither in a dialogue's scripts (so the actions a D file made
// with --trans prints as DisplayStringHead(Myself,@7) compile to the strref
// again); and the replacement of REPLACE_ACTION_TEXT_PROCESS is always the
// action list as printed back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/run.h"
#include "dialogues/d_actions.h"
#include "scripts/bafparser.h"
#include "texts/dparser.h"

namespace orvex {

struct LoadedGame;

// Parses the buffer of the current parsing context as a D file, checking its
// script texts against the game.
std::vector<DAction> parse_d_file(Run& run, LoadedGame& game, LexBuffer& buffer);
// The same parse, with the same reports and the same texts recorded
// (texts/text_spans.h), keeping none of the actions: for the tools that
// rewrite a D file's texts.
void read_d_file_texts(Run& run, LoadedGame& game, LexBuffer& buffer);

// Reads the file with parse_file ("parsing .d files": "[file] parsed", or the
// failure reported with its position and passed on) and puts its actions in
// front of the pending D actions.
void load_d_file(Run& run, LoadedGame& game, const std::string& file_name);

// --- Used by the grammar --------------------------------------------------------

struct DParseFrame : DparserFrame {
  DParseFrame(Run& run_context, LexBuffer& buffer, LoadedGame& loaded_game);
  LoadedGame& game;
  std::string file_name;  // for the contexts of the script-text checks
  ScriptTextCompiler scripts;  // compiles every script text of the file
  std::optional<std::string> unit;
  std::vector<std::optional<std::string>> saved_units;  // around APPENDI
  std::vector<DAction> extra;                           // APPENDI, CHAIN2
  Transition transition;  // the one whose features are being read
  std::vector<Transition> transitions;  // the list being read (none nests in another)
  // False for a parse read for what it reports and records alone
  // (read_d_file_texts): each action and state is dropped as soon as it
  // is read, so none is kept, moved as the lists grow, or freed at the end.
  bool keep_actions = true;
};

// The current unit; fails with "No current unit (use BEGIN)" without one.
const std::string& current_unit(DParseFrame& frame);
// The trigger text checked as a trigger list; "" is no trigger.
std::optional<std::string> checked_trigger(DParseFrame& frame, std::string text,
                                           const SourceSpan& at);
// The trigger text checked, kept even when empty (state triggers).
std::string checked_state_trigger(DParseFrame& frame, std::string text, const SourceSpan& at);
std::string checked_action(DParseFrame& frame, std::string text, const SourceSpan& at);
// The action text as printed back after the check.
std::string processed_action(DParseFrame& frame, std::string text, const SourceSpan& at);

// The states of IF ... label SAY t1 = t2 ... END, in the current unit.
std::vector<State> state_series(DParseFrame& frame, std::optional<int32_t> weight,
                                std::string trigger, std::string label, std::vector<TextRef> says,
                                std::vector<Transition> transitions);

// A line of a block of chain lines, its trigger accumulated from the
// block's first line.
void add_chain_line(std::vector<DChainLine>& block, DChainLine line);

}  // namespace orvex
