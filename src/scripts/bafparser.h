// The script compiler: BAF source into the script model of bcs.h. The
// parser builds the model as it reads: every trigger and action name is
// looked up in TRIGGER.IDS or ACTION.IDS (exact spelling first, then in any
// case), its arguments are checked against the entry's prototype and bound
// to the record's argument slots, objects are encoded, and texts written in
// the source become string references.
//
// Grammar (the tokens are those of baflexer.h):
//   script     block*
//   block      IF condition* THEN response* END
//   condition  ["!"] SYMBOL "(" arguments ")"
//   response   RESPONSE "#" INTEGER action*
//   action     call | ACTIONOVERRIDE "(" argument "," call [")"]
//   call       SYMBOL "(" arguments ")"
//   arguments  nothing | argument ("," argument)*
//   argument   SYMBOL | SYMBOL "(" [argument] ")" | INTEGER | STRING
//              | TILDE_STRING [sound] [TILDE_STRING [sound]] | TRANS_REF
//              | "[" [specifier ("." specifier)*] "]"
//   sound      "[" SYMBOL "]"
//   specifier  INTEGER | ANYONE (0) | SYMBOL
// SYMBOL "(" ")" means SYMBOL "(" Myself ")". Object functions nest without
// recursion in the parser, so deep nesting costs only time.
//
// Binding, argument by argument against the prototype: a bare symbol is an
// object function (OBJECT.IDS) for an Object, the value of its name in the
// argument's IDS table for an Integer; a "string" is a script name for an
// Object, a string for a String, and is read through the argument's IDS
// table (or as a number) for an Integer; a bracket is an object's
// specifiers (in games with SUBRACE.IDS ea.general.race.subrace.class...,
// else ea.general.race.class...), a Point when it holds two numbers, a
// table name for an Integer when it holds one symbol; F(G(x)) stores x, then
// G in the next identifier, then F, at most five. A text (~text~ with an
// optional [SOUND] and female form, or @N) becomes the strref that string
// resolution gives: an existing entry, a new string queued for the string
// table, or the translation of @N.
//
// Reports, all positioned (see util_parsing.h, parse_error). These end the compile:
//   "[%s] not found in TRIGGER.IDS" / "[%s] not found in ACTION.IDS"
//   "Type mismatch in "%s" argument of [%s].\n\tExpecting type "%s"."
//   "unknown object %s specifier [%s]", "Don't know what to do with the %dth
//   specifier", "assign to unknown bracket position", "assign to unknown
//   compound position", "expecting compound object specifier or
//   [bracket.object.specifier], got integer %ld", an unknown object function
//   ("[%s] not found in OBJECT.IDS"), "unable to resolve TLK string ~%s~",
//   "unable to resolve translation string @%ld", a missing translation,
//   lexer errors and "syntax error".
// These are reported and the compile goes on:
//   "Too many arguments to [%s]. Recovering." (the extra ones are dropped)
//   "Not enough arguments to [%s]. Recovering." (the slots keep defaults)
//   the type mismatch above with " Recovering." for a symbol given to a
//   String argument (its text is the value)
//   "[%s] argument [%s] not found in [%s.IDS]" (the value is 0).
// Covered by bafparser_test.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/write_options.h"
#include "scripts/bcs.h"
#include "scripts/bcs_printer.h"

namespace orvex {

struct LoadedGame;

// Compiles a whole BAF text with parse_text (util_parsing.h): "[file_name] parsed"
// on success; on a failure its position, then "ERROR: parsing [file_name]:
// ..." and the failure passes on. Timing label "parsing .baf files".
Script compile_baf(Run& run, LoadedGame& game, std::string text, const std::string& file_name);
// The same against the current game (load.h); without one the failure is
// "no game loaded".
Script compile_baf(Run& run, std::string text, const std::string& file_name);
// Compiles the BAF file and writes the script as DIRECTORY/BASE.bcs (BASE
// the file's final path component without its extension) through
// open_for_writing. The name is checked first (resource_names.h).
void compile_baf_file(Run& run, LoadedGame& game, const std::string& file,
                      const std::string& output_directory, Backup backup, FileRole role);

// --- Bare lists, for the trigger and action texts of dialogues ---------------
//
// A list of conditions (["!"] Name(arguments), any number, nothing else) or
// of actions (Name(arguments) and ActionOverride(target,Name(arguments)),
// any number), compiled exactly as inside a script.
//
// These read `buffer`, whose parsing context must be the current one: the
// caller pushes it (open_lexer_on_string, or open_lexer_on_inner_string for
// a text inside another source, whose errors are then warnings) and pops it.
// Errors are reported in that context as in a script; the failure that ends
// the compile passes on without a further report.
std::vector<Trigger> compile_trigger_list(Run& run, LoadedGame& game, LexBuffer& buffer);
std::vector<Action> compile_action_list(Run& run, LoadedGame& game, LexBuffer& buffer);

// The same with a parsing context of their own, named `context_name`, for
// `text` (line 1, column 1; errors, not warnings): pushed, and popped again
// on success and on failure. A failure is first shown with its position in
// that context (parse_error with an empty kind, as parse_text does), then
// passes on; nothing else is printed.
std::vector<Trigger> compile_trigger_list(Run& run, LoadedGame& game,
                                          const std::string& context_name, std::string text);
std::vector<Action> compile_action_list(Run& run, LoadedGame& game,
                                        const std::string& context_name, std::string text);

// Compiles a trigger text (an action text) in its own context, as above, and
// prints it back through the script printer (bcs_printer.h): one trigger
// (action) a line, each line ending with a line feed, names as TRIGGER.IDS
// (ACTION.IDS) spells them, objects and arguments in their normal form.
// `strref_printer`, when given, prints the StrRef arguments.
std::string reprint_trigger_text(Run& run, LoadedGame& game, const std::string& context_name,
                                 std::string text, bool comments,
                                 const StrrefPrinter& strref_printer = nullptr);
std::string reprint_action_text(Run& run, LoadedGame& game, const std::string& context_name,
                                std::string text, bool comments,
                                const StrrefPrinter& strref_printer = nullptr);

// reprint_trigger_text and reprint_action_text for many texts in turn (the
// script texts of one D file), each in its own context as above and with
// the same results and reports as those functions. One compiler serves them
// all: the IDS tables' name caches and the compiler's scratch lists carry
// over from one text to the next (the tables do not change meanwhile), so a
// name is looked up in its table once per compiler instead of once per
// text. The texts a text writes (~text~, @N) are resolved afresh for each.
class ScriptTextCompiler {
 public:
  ScriptTextCompiler(Run& run, LoadedGame& game);
  ~ScriptTextCompiler();
  ScriptTextCompiler(const ScriptTextCompiler&) = delete;
  ScriptTextCompiler& operator=(const ScriptTextCompiler&) = delete;

  std::string reprint_trigger_text(const std::string& context_name, std::string text,
                                   bool comments, const StrrefPrinter& strref_printer = nullptr);
  std::string reprint_action_text(const std::string& context_name, std::string text,
                                  bool comments, const StrrefPrinter& strref_printer = nullptr);

  // After a text compiled without failure: whether it holds a text to
  // resolve, a ~text~ (with or without a female form) or an @N argument.
  bool last_text_wrote_texts() const;

 private:
  struct Impl;
  Run& run_;
  LoadedGame& game_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvex
