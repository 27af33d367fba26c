// The D parser's entry points and the helpers its grammar calls.
#include "dialogues/d_parser.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "core/util_parsing.h"
#include "dialogues/d_parser.tab.h"
#include "dialogues/dc.h"
#include "resources/load.h"
#include "scripts/bafparser.h"

namespace orvex {

DParseFrame::DParseFrame(Run& run_context, LexBuffer& buffer, LoadedGame& loaded_game)
    : DparserFrame(run_context, buffer), game(loaded_game),
      file_name(current_context(run_context).file_name), scripts(run_context, loaded_game) {}

std::vector<DAction> parse_d_file(Run& run, LoadedGame& game, LexBuffer& buffer) {
  DParseFrame frame(run, buffer, game);
  std::vector<DAction> actions;
  d_grammar::Parser parser(frame, actions);
  parser.parse();
  return actions;
}

void read_d_file_texts(Run& run, LoadedGame& game, LexBuffer& buffer) {
  DParseFrame frame(run, buffer, game);
  frame.keep_actions = false;
  std::vector<DAction> actions;
  d_grammar::Parser parser(frame, actions);
  parser.parse();
}

void load_d_file(Run& run, LoadedGame& game, const std::string& file_name) {
  std::vector<DAction> actions = parse_file(
      run, file_name, "parsing .d files", [&](LexBuffer& buffer) { return parse_d_file(run, game, buffer); });
  queue_d_actions(run, std::move(actions));
}

const std::string& current_unit(DParseFrame& frame) {
  if (!frame.unit) throw Failure("No current unit (use BEGIN)");
  return *frame.unit;
}

namespace {

// "WHAT near line L, column C of FILE", built by appending: one is made for
// every script text of a file, and the formatting function's two passes
// over a format cost more than the check of a short text's context.
std::string check_context(DParseFrame& frame, std::string_view what, const SourceSpan& at) {
  char line[16];
  char column[16];
  const auto line_end = std::to_chars(line, line + sizeof line, at.begin.line).ptr;
  const auto column_end = std::to_chars(column, column + sizeof column, at.begin.column).ptr;
  std::string name;
  name.reserve(what.size() + frame.file_name.size() + 40);
  name.append(what).append(" near line ").append(line, line_end);
  name.append(", column ").append(column, column_end).append(" of ").append(frame.file_name);
  return name;
}

// A checked text stays as written unless it holds texts to resolve: then it
// is kept as printed back, its texts as strrefs, since the game reads no
// ~string~ or @number in a dialogue's scripts.
std::string kept(DParseFrame& frame, std::string text, std::string printed) {
  return frame.scripts.last_text_wrote_texts() ? printed : text;
}

}  // namespace

std::string checked_state_trigger(DParseFrame& frame, std::string text, const SourceSpan& at) {
  if (text.empty()) return text;
  std::string printed =
      frame.scripts.reprint_trigger_text(check_context(frame, "trigger list", at), text, false);
  return kept(frame, std::move(text), std::move(printed));
}

std::optional<std::string> checked_trigger(DParseFrame& frame, std::string text,
                                           const SourceSpan& at) {
  if (text.empty()) return std::nullopt;
  return checked_state_trigger(frame, std::move(text), at);
}

std::string checked_action(DParseFrame& frame, std::string text, const SourceSpan& at) {
  std::string printed =
      frame.scripts.reprint_action_text(check_context(frame, "action list", at), text, false);
  return kept(frame, std::move(text), std::move(printed));
}

std::string processed_action(DParseFrame& frame, std::string text, const SourceSpan& at) {
  return frame.scripts.reprint_action_text(check_context(frame, "action list", at),
                                           std::move(text), false);
}

std::vector<State> state_series(DParseFrame& frame, std::optional<int32_t> weight,
                                std::string trigger, std::string label, std::vector<TextRef> says,
                                std::vector<Transition> transitions) {
  std::vector<State> states;
  states.reserve(says.size());
  std::string next_label = std::move(label);
  for (size_t i = 0; i < says.size(); ++i) {
    std::string this_label = std::move(next_label);
    if (i + 1 < says.size()) {
      next_label = generated_label(frame.run);
      states.push_back(make_state_to(std::move(says[i]), std::move(this_label),
                                     current_unit(frame), next_label));
    } else {
      states.push_back(make_state(std::move(says[i]), std::move(this_label), std::move(transitions)));
    }
  }
  states.front().trigger = std::move(trigger);
  states.front().trigger_order = weight;
  return states;
}

void add_chain_line(std::vector<DChainLine>& block, DChainLine line) {
  if (!block.empty() && block.front().trigger) {
    const std::string& first = *block.front().trigger;
    line.trigger = line.trigger ? first + "\n" + *line.trigger : first;
  }
  block.push_back(std::move(line));
}

}  // namespace orvex
