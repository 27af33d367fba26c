// The D actions: what a D file asks for, as the D parser builds it and the D
// compiler (dc.h) carries it out. Plain values; the compiler works on its own
// copies. Dialogue names are upper case wherever the D parser takes them,
// except in COPY_TRANS targets inside transitions and in the final target
// of INTERJECT, which keep the spelling of the source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dialogues/dlg.h"
#include "texts/text.h"

namespace orvex {

// BEGIN name [flags] { state }: a new dialogue.
struct DCreate {
  Dialogue dialogue;
};

// APPEND name { state } END (and APPENDI inside a block).
struct DAppend {
  std::string dialogue;
  std::vector<State> states;
};

// EXTEND_BOTTOM / EXTEND_TOP name label { label } [#position] { transition }
// END: new transitions for existing states. `position` is absent when the
// source gave none.
struct DExtendBottom {
  std::string dialogue;
  std::vector<std::string> labels;
  std::optional<int32_t> position;
  std::vector<Transition> transitions;
};
struct DExtendTop {
  std::string dialogue;
  std::vector<std::string> labels;
  std::optional<int32_t> position;
  std::vector<Transition> transitions;
};

// REPLACE name { state } END: each state's label names the state it replaces.
struct DReplace {
  std::string dialogue;
  std::vector<State> states;
};

struct DReplaceSay {
  std::string dialogue;
  std::string label;
  TextRef text;
};

// ADD_TRANS_TRIGGER, REPLACE_STATE_TRIGGER, ADD_STATE_TRIGGER: one trigger
// for every listed state.
struct DAddTransTrigger {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};
struct DReplaceStateTrigger {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};
struct DAddStateTrigger {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};

struct DSetWeight {
  std::string dialogue;
  std::string label;
  int32_t weight = 0;
};

// CHAIN2 name label line { = line | == line } END name2 label2, written
// inside a block of dialogue `dialogue`: the lines alternate between the
// two speakers at each "==". The first line's state gets `label`, the last
// one goes on to (end_dialogue, end_label).
struct DChain2Line {
  std::string speaker;
  TextRef text;
};
struct DChain2 {
  std::string dialogue;  // the block's dialogue, the first speaker
  std::string other;     // the second speaker
  std::string label;
  std::vector<DChain2Line> lines;
  std::string end_dialogue;
  std::string end_label;
};

// REPLACE_ACTION_TEXT (and _PROCESS) and REPLACE_TRIGGER_TEXT: a regular
// expression replaced in every action or trigger of the dialogue.
struct DReplaceActionText {
  std::string dialogue;
  std::string pattern;
  std::string replacement;
};
struct DReplaceTriggerText {
  std::string dialogue;
  std::string pattern;
  std::string replacement;
};

// CHAIN, INTERJECT and INTERJECT_COPY_TRANS. A line's trigger is already the
// accumulated one of its block (the block's first trigger, a line feed, its
// own).
struct DChainLine {
  std::string speaker;
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  TextRef text;
};
struct DChain {
  std::optional<std::string> entry_trigger;
  std::optional<int32_t> entry_weight;
  std::string dialogue;
  std::string label;
  std::vector<DChainLine> lines;
  // The transitions of the last line's state.
  std::vector<Transition> ending;
  // Set for INTERJECT and INTERJECT_COPY_TRANS: the global that keeps the
  // interjection from being seen twice.
  std::optional<std::string> interjection_variable;
};

// One D action. The order of the alternatives is the order of the tags.
using DAction = std::variant<DCreate, DAppend, DExtendBottom, DExtendTop, DReplace, DReplaceSay,
                             DAddTransTrigger, DReplaceStateTrigger, DAddStateTrigger, DSetWeight,
                             DChain2, DReplaceActionText, DReplaceTriggerText, DChain>;

}  // namespace orvex
