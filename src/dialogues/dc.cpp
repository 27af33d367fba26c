// The D compiler.
#include "dialogues/dc.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/progress.h"
#include "core/read_budget.h"
#include "core/stats.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_regex.h"
#include "core/util_strings.h"
#include "resources/resource_names.h"
#include "texts/translations.h"

namespace orvex {

// Turns a list of D actions into finished dialogues held in a table kept with the run, keyed by
// upper-case name, and writes that table out as DLG files. A compilation first enters the created
// dialogues and loads the others its actions work on, then expands COPY_TRANS, performs the
// actions in order, and last turns texts and symbolic labels into numbers. The order matters:
// labels can name states that a later action appends, so they are resolved when no action is left.
// Callers queue actions, compile them and write the results, or use process_d, which does it all
// and then empties queue and table.
DcState& dc_state(Run& run) { return run.dc.get(); }

namespace {

// A name or path as a message shows it: a control character (a NUL would
// end the text early) as \xNN.
std::string shown_path(const std::string& path) {
  // Goes byte by byte as unsigned char, so a byte of 0x80 or more is kept as it is instead of
  // comparing as negative and being escaped. A name of A, a NUL and B comes out as A\x00B.
  std::string shown;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) {
      shown += format("\\x%02X", c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// A label written as a decimal number names that state directly.
std::optional<int32_t> decimal_label(const std::string& label) {
  // The index skips a leading minus, so "-" alone and the empty label both end up with no digits
  // and are refused by the next line. At most ten digits pass, which keeps the sum within 64 bits;
  // the 32-bit range is checked afterwards. So "-5" gives -5 and "007" gives 7, while "12a",
  // "2147483648" and anything of eleven digits give nothing and count as symbolic.
  size_t i = (!label.empty() && label[0] == '-') ? 1 : 0;
  if (i == label.size() || label.size() - i > 10) return std::nullopt;
  int64_t value = 0;
  for (; i < label.size(); ++i) {
    if (label[i] < '0' || label[i] > '9') return std::nullopt;
    value = value * 10 + (label[i] - '0');
  }
  if (label[0] == '-') value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The states of one dialogue by label, each list in increasing order.
using LabelIndex = std::unordered_map<std::string, std::vector<int32_t>>;

// Going upwards from `from` and pushing at the back keeps each list sorted, provided the states
// before `from` are indexed already and those after it are not. Indexing a state twice would make
// its label look duplicated.
void index_states(LabelIndex& index, const Dialogue& dialogue, size_t from) {
  for (size_t i = from; i < dialogue.states.size(); ++i) {
    index[dialogue.states[i].label].push_back(static_cast<int32_t>(i));
  }
}

// The end of state_of_label for a dialogue of the table, given how many of
// its states carry the label and the first of them.
int32_t internal_state(Run& run, const std::string& label, const std::string& dialogue_name,
                       const Dialogue& dialogue, int32_t count, int32_t first) {
  // A duplicated label is an error even if it is written as a number, since the label is looked up
  // before its decimal value is considered.
  if (count > 1) {
    log_and_print(run, "ERROR: internal label [%s] appears %d times in processed DLG [%s]\n",
                  label.c_str(), count, dialogue_name.c_str());
    throw Failure("cannot resolve label");
  }
  if (count == 1) return first;
  // The number is returned without a range check, because the caller knows what an absent state
  // means for it: COPY_TRANS fails, while the actions warn and skip. With no state labelled "40"
  // in a dialogue of 10 states, the result is still 40.
  if (auto number = decimal_label(label)) {
    log_or_print(run, "WARNING: internal label [%s] not found in processed DLG [%s]\n",
                 label.c_str(), dialogue_name.c_str());
    return *number;
  }
  std::string known;
  for (const State& state : dialogue.states) known += " " + state.label;
  log_and_print(run,
                "ERROR: Cannot resolve internal symbolic label [%s] for DLG [%s]\nKnown labels:%s\n",
                label.c_str(), dialogue_name.c_str(), known.c_str());
  throw Failure("cannot resolve label");
}

// For a dialogue outside the table no labels are at hand, so only a decimal label can be resolved.
// A symbolic one is an error even if a DLG of that name exists in the game.
int32_t external_state(Run& run, const std::string& label, const std::string& dialogue_name) {
  if (auto number = decimal_label(label)) return *number;
  log_and_print(run, "ERROR: Cannot resolve external symbolic label [%s] for DLG [%s]\n",
                label.c_str(), dialogue_name.c_str());
  throw Failure("cannot resolve label");
}

// Lets the expansion leave a list without copy targets as it is, with nothing rebuilt or charged.
bool has_copy(const std::vector<Transition>& transitions) {
  return std::any_of(transitions.begin(), transitions.end(), [](const Transition& t) {
    return std::holds_alternative<CopyTarget>(t.next);
  });
}

bool in_range(int32_t state, const Dialogue& dialogue) {
  return state >= 0 && static_cast<size_t>(state) < dialogue.states.size();
}

int count_of(const Dialogue& dialogue) { return static_cast<int>(dialogue.states.size()); }

// A new trigger in front of an old one.
std::string joined(const std::string& first, const std::string& second) {
  // The newline keeps the two scripts apart, so that a line comment ending the first cannot
  // swallow the second. An empty second text still leaves the newline at the end.
  return first + "\n" + second;
}

// Every trigger and action text an action brings in.
template <class F>
void for_each_script_text(std::vector<Transition>& transitions, F&& f) {
  // The callback gets the text by reference and may change it in place, as the substitution does;
  // the byte count uses the same walk only to read. A missing trigger or action is passed over,
  // not handed on as an empty text.
  for (Transition& t : transitions) {
    if (t.trigger) f(*t.trigger);
    if (t.action) f(*t.action);
  }
}
template <class F>
void for_each_script_text(std::vector<State>& states, F&& f) {
  for (State& state : states) {
    f(state.trigger);
    for_each_script_text(state.transitions, f);
  }
}
template <class F>
void for_each_script_text(DAction& action, F&& f) {
  // Action types not listed here fall through without a call. A new type that carries triggers or
  // actions has to be added, or its texts would be neither substituted nor counted in the budget.
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DCreate>) {
          for_each_script_text(a.dialogue.states, f);
        } else if constexpr (std::is_same_v<A, DAppend> || std::is_same_v<A, DReplace>) {
          for_each_script_text(a.states, f);
        } else if constexpr (std::is_same_v<A, DExtendBottom> || std::is_same_v<A, DExtendTop>) {
          for_each_script_text(a.transitions, f);
        } else if constexpr (std::is_same_v<A, DAddTransTrigger> ||
                             std::is_same_v<A, DReplaceStateTrigger> ||
                             std::is_same_v<A, DAddStateTrigger>) {
          f(a.trigger);
        } else if constexpr (std::is_same_v<A, DChain>) {
          if (a.entry_trigger) f(*a.entry_trigger);
          for (DChainLine& line : a.lines) {
            if (line.trigger) f(*line.trigger);
            if (line.action) f(*line.action);
          }
          for_each_script_text(a.ending, f);
        }
      },
      action);
}

// The bytes of the texts a transition holds, what a copy of it costs beyond
// the record (whose number the transition limit bounds).
uint64_t text_bytes(const TextRef& text) {
  // A text held as a strref costs nothing here, as it carries no string. A local text of 5 male
  // and 7 female bytes without sounds counts 12.
  const auto* local = std::get_if<LocalString>(&text);
  if (!local) return 0;
  return local->male_text.size() + local->male_sound.size() + local->female_text.size() +
         local->female_sound.size();
}
uint64_t reply_bytes(const Transition& t) {
  return (t.reply ? text_bytes(*t.reply) : 0) + (t.journal ? text_bytes(t.journal->text) : 0);
}
uint64_t transition_bytes(const Transition& t) {
  return (t.trigger ? t.trigger->size() : 0) + (t.action ? t.action->size() : 0) + reply_bytes(t);
}
uint64_t transitions_bytes(const std::vector<Transition>& transitions) {
  uint64_t bytes = 0;
  for (const Transition& t : transitions) bytes += transition_bytes(t);
  return bytes;
}

// The texts the actions bring in, the basis of the compilation's budget:
// every trigger and action text, and the replies and journal texts of their
// transitions.
uint64_t action_bytes(DAction& action) {
  // Triggers and actions come from the shared walk, and the second visit adds just replies and
  // journal texts, so nothing is counted twice. An APPEND whose one state has a 10-byte trigger
  // and one transition with a 20-byte reply text gives 30.
  uint64_t bytes = 0;
  for_each_script_text(action, [&](const std::string& text) { bytes += text.size(); });
  auto replies = [&](const std::vector<Transition>& transitions) {
    for (const Transition& t : transitions) bytes += reply_bytes(t);
  };
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DCreate>) {
          for (const State& state : a.dialogue.states) replies(state.transitions);
        } else if constexpr (std::is_same_v<A, DAppend> || std::is_same_v<A, DReplace>) {
          for (const State& state : a.states) replies(state.transitions);
        } else if constexpr (std::is_same_v<A, DExtendBottom> || std::is_same_v<A, DExtendTop>) {
          replies(a.transitions);
        } else if constexpr (std::is_same_v<A, DChain>) {
          replies(a.ending);
        }
      },
      action);
  return bytes;
}

// The dialogues an action works on (phase 2 loads those not in the table).
std::vector<std::string> dialogues_named(const DAction& action) {
  // Whatever dialogue an action changes must be named here, because the actions look it up in the
  // table and fail if it is absent. Targets of ordinary transitions are not included: such a
  // dialogue is not loaded, so its states can be named only by number unless something else brings
  // it in. A created dialogue needs no loading and yields no name.
  return std::visit(
      [](const auto& a) -> std::vector<std::string> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DCreate>) {
          return {};
        } else if constexpr (std::is_same_v<A, DChain2>) {
          std::vector<std::string> names{a.dialogue, a.other};
          for (const DChain2Line& line : a.lines) names.push_back(line.speaker);
          names.push_back(a.end_dialogue);
          return names;
        } else if constexpr (std::is_same_v<A, DChain>) {
          std::vector<std::string> names{a.dialogue};
          for (const DChainLine& line : a.lines) names.push_back(line.speaker);
          return names;
        } else {
          return {a.dialogue};
        }
      },
      action);
}

// One use of this class is one compilation: the budgets, caches and label indexes live as long as
// the object, while the table of dialogues belongs to the run and outlives it. The actions are
// held by reference and consumed, their states and dialogues being moved out as they are
// performed.
class Compilation {
 public:
  Compilation(Run& run, LoadedGame& game, std::vector<DAction>& actions)
      : run_(run), game_(game), state_(dc_state(run)), actions_(actions) {}

  void run() {
    // Substitution comes before the byte count, so the budget is based on the texts as they are
    // really compiled. It also comes before the creations, which move their dialogues out of the
    // actions and would take unsubstituted texts with them.
    if (state_.substitution) {
      for (DAction& action : actions_) {
        for_each_script_text(action, [&](std::string& text) {
          text = state_.substitution(run_, text);
        });
      }
    }
    for (DAction& action : actions_) input_bytes_ += action_bytes(action);
    // Creations go first so that an action on a dialogue begun in the same batch finds it in the
    // table and does not load the game's dialogue of that name, wherever in the list its BEGIN
    // stands.
    time_phase(run_, "preprocess", [&] { add_creations(); });
    time_phase(run_, "preprocess", [&] { load_named_dialogues(); });
    time_phase(run_, "process copy_trans", [&] {
      try {
        process_copy_trans();
      } catch (const std::exception&) {
        log_and_print(run_, "ERROR: Cannot process COPY_TRANS\n");
        throw;
      }
    });
    // Both caches serve the COPY_TRANS phase alone. The expansions describe the states as they
    // were before any action, so they would be out of date once the actions run.
    copy_sources_.clear();
    expanded_.clear();
    time_phase(run_, "process actions", [&] {
      // Actions run strictly in list order and each sees what the earlier ones did: a REPLACE_SAY
      // can name a state appended by an action before it, but not one appended after it.
      for (DAction& action : actions_) std::visit([&](auto& a) { perform(a); }, action);
    });
    time_phase(run_, "postprocess", [&] { postprocess(); });
  }

 private:
  // --- Phases 1 and 2 ---------------------------------------------------------

  void add_creations() {
    for (DAction& action : actions_) {
      auto* create = std::get_if<DCreate>(&action);
      if (!create) continue;
      // This is a reference into the dialogue moved away at the end of the loop body, so the key
      // and the messages have to be made before that move.
      const std::string& name = create->dialogue.name;
      std::string key = upper(name);
      // The table can still hold dialogues of an earlier compilation in the same run, and these
      // count as loaded too. Names differing only in case collide: "guard" and "GUARD" share one
      // key.
      if (state_.processed.count(key)) {
        log_and_print(run_, "BEGIN %s when %s is already loaded/created\n", name.c_str(),
                      name.c_str());
        log_and_print(run_, "(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n",
                      name.c_str(), name.c_str());
        throw Failure("invalid D file");
      }
      log_or_print(run_, "Adding %s to internal list of available DLGs\n", shown_path(name).c_str());
      created_.insert(key);
      state_.processed.emplace(key, std::move(create->dialogue));
    }
  }

  void load_named_dialogues() {
    for (const DAction& action : actions_) {
      for (const std::string& name : dialogues_named(action)) {
        std::string key = upper(name);
        // The first mention loads the dialogue and later ones find it, so created dialogues and
        // the results of earlier compilations are kept and not overwritten by the game's copy.
        if (state_.processed.count(key)) continue;
        state_.processed.emplace(key, load_from_game(name));
      }
    }
  }

  Dialogue load_from_game(const std::string& name) {
    Resource resource = load_resource(run_, game_, true, name, "DLG");
    // What COPY_TRANS copies out of it counts against its own size (as its
    // reader's budget would have it).
    input_bytes_ += resource.stored_size != 0
                        ? std::min<uint64_t>(resource.contents.size(),
                                             resource.stored_size * kInflationAllowance)
                        : resource.contents.size();
    return read_dlg(run_, name, resource.contents, resource.stored_size);
  }

  Dialogue& dialogue(const std::string& name) {
    // Lookup only, never loading: phases 1 and 2 have filled the table by the time an action asks.
    // The reference stays valid while other dialogues are added, as the table is a map whose
    // entries do not move.
    auto found = state_.processed.find(upper(name));
    if (found == state_.processed.end()) throw Failure("DLG [" + name + "] is not loaded");
    return found->second;
  }

  // --- Phase 3 ----------------------------------------------------------------

  void process_copy_trans() {
    // Created dialogues are expanded in the table and the actions' transitions where they stand,
    // all before any action is performed. COPY_TRANS therefore copies a state as it was created or
    // loaded: transitions that an EXTEND_BOTTOM in the same batch adds to the source are not in
    // the copy, and a state that an APPEND brings in cannot be a source.
    for (const std::string& key : created_) {
      for (State& state : state_.processed.at(key).states) expand(state.transitions);
    }
    for (DAction& action : actions_) {
      std::visit(
          [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, DAppend> || std::is_same_v<A, DReplace>) {
              for (State& state : a.states) expand(state.transitions);
            } else if constexpr (std::is_same_v<A, DExtendBottom> ||
                                 std::is_same_v<A, DExtendTop>) {
              expand(a.transitions);
            } else if constexpr (std::is_same_v<A, DChain>) {
              expand(a.ending);
            }
          },
          action);
    }
  }

  // The dialogue a COPY_TRANS copies from: the one of the table, else the
  // game's, loaded once for the phase without entering the table.
  const Dialogue& copy_source(const std::string& name) {
    // Keeping such a dialogue out of the table matters, since everything in the table is
    // postprocessed and written out; a dialogue that is merely copied from would otherwise be
    // saved as if it had been changed.
    std::string key = upper(name);
    auto found = state_.processed.find(key);
    if (found != state_.processed.end()) return found->second;
    auto loaded = copy_sources_.find(key);
    if (loaded == copy_sources_.end()) {
      loaded = copy_sources_.emplace(key, load_from_game(name)).first;
    }
    return loaded->second;
  }

  using CopyKey = std::pair<std::string, int32_t>;

  // The source state of a COPY_TRANS target, range-checked.
  CopyKey resolve_copy(const CopyTarget& target, const Dialogue*& source) {
    // The label is resolved first, so a symbolic label for a dialogue outside the table fails
    // before anything is loaded. The returned key has the name in upper case, which lets
    // differently cased spellings of one source share an expansion and be recognised as a loop.
    int32_t number = label_state(target.label, target.dialogue);
    source = &copy_source(target.dialogue);
    if (!in_range(number, *source)) {
      log_and_print(run_, "ERROR: COPY_TRANS %s state #%d out of range 0-%d, SKIPPED\n",
                    target.dialogue.c_str(), number, count_of(*source));
      throw Failure("COPY_TRANS out of range");
    }
    return {upper(target.dialogue), number};
  }

  void charge(int64_t transitions, const std::string& what) {
    // The running total covers the whole compilation and not one statement, so many modest copies
    // reach the limit just as one big copy does. Reaching the limit exactly is allowed.
    built_ += transitions;
    if (built_ > kMaxBuiltTransitions) {
      log_and_print(run_, "ERROR: %s would build more than %lld transitions\n", what.c_str(),
                    static_cast<long long>(kMaxBuiltTransitions));
      throw Failure("too many transitions");
    }
  }

  // Every transition COPY_TRANS and CHAIN build is charged before it is
  // built, by its count (charge) and by the bytes of its texts: a trigger of
  // a few kilobytes copied by COPY_TRANS of COPY_TRANS, or into every line of
  // a long conditional chain, would otherwise take gigabytes from a small
  // file. The bytes are bounded like the readers' models (core/read_budget.h):
  // a multiple of the texts the actions bring in and of the dialogues they
  // load from the game, plus a margin.
  void charge_bytes(uint64_t bytes, const std::string& what) {
    // Worked out again on each call, because a game dialogue loaded as a copy source during phase
    // 3 raises input_bytes_ and with it the limit.
    const uint64_t limit = input_bytes_ * kModelBytesPerInputByte + kModelSlack;
    built_bytes_ += bytes;
    if (built_bytes_ > limit) {
      log_and_print(run_,
                    "ERROR: %s would build more than %llu bytes of texts from %llu bytes of "
                    "D texts and dialogues\n",
                    what.c_str(), static_cast<unsigned long long>(limit),
                    static_cast<unsigned long long>(input_bytes_));
      throw Failure("too many bytes of texts");
    }
  }

  void append_copies(std::vector<Transition>& into, const std::vector<Transition>& from) {
    // Both charges come before the insert, so a copy over the limit fails without its memory being
    // taken. The two vectors must be different ones, as inserting a vector's own range into itself
    // is not allowed.
    charge(static_cast<int64_t>(from.size()), "COPY_TRANS");
    charge_bytes(transitions_bytes(from), "COPY_TRANS");
    into.insert(into.end(), from.begin(), from.end());
  }

  // Replaces every copy target by the transitions of its source state.
  void expand(std::vector<Transition>& transitions) {
    if (!has_copy(transitions)) return;
    // The result is built apart and put in place at the end, so the list being read stays whole.
    // Order is kept: with a source state holding y and z, the list x, copy, w becomes x, y, z, w.
    std::vector<Transition> result;
    for (const Transition& t : transitions) {
      const auto* copy = std::get_if<CopyTarget>(&t.next);
      // Copied, not moved: a source state read below may be this one.
      if (!copy) {
        result.push_back(t);
        continue;
      }
      const Dialogue* source = nullptr;
      CopyKey key = resolve_copy(*copy, source);
      append_copies(result, source_transitions(key, *source));
    }
    transitions = std::move(result);
  }

  // The transitions of a source state with its own copy targets expanded,
  // depth first on an explicit stack: chains of COPY_TRANS are as deep as
  // the input makes them.
  const std::vector<Transition>& source_transitions(const CopyKey& key, const Dialogue& source) {
    // A state without copy targets is returned directly, with no cache entry. Otherwise the result
    // is a reference into expanded_, a map, so it stays valid while further entries are added.
    const std::vector<Transition>& own = source.states[static_cast<size_t>(key.second)].transitions;
    if (!has_copy(own)) return own;
    if (auto done = expanded_.find(key); done != expanded_.end()) return done->second;
    struct Frame {
      CopyKey key;
      const std::vector<Transition>* source;
      size_t next = 0;
      std::vector<Transition> result;
    };
    std::vector<Frame> stack;
    // The keys of the frames now on the stack. Meeting one of them again as a target means the
    // state depends on itself; a state reached twice by separate paths is no loop, as its finished
    // expansion is found in expanded_ first.
    std::set<CopyKey> open;
    stack.push_back(Frame{key, &own, 0, {}});
    open.insert(key);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.source->size()) {
        CopyKey finished = top.key;
        // The finished list is stored before the frame is popped, and the frame below then
        // receives a copy. If A copies B, and B holds x and a copy of C with its y and z, B is
        // stored as x, y, z and A gets those three in place of its copy target.
        std::vector<Transition>& stored = expanded_[finished] = std::move(top.result);
        open.erase(finished);
        stack.pop_back();
        if (!stack.empty()) append_copies(stack.back().result, stored);
        continue;
      }
      // The position moves on before the target is handled, so a frame that is resumed after an
      // inner one finishes goes on behind the copy target and does not expand it again.
      const Transition& t = (*top.source)[top.next++];
      auto* copy = std::get_if<CopyTarget>(&t.next);
      if (!copy) {
        charge(1, "COPY_TRANS");
        charge_bytes(transition_bytes(t), "COPY_TRANS");
        top.result.push_back(t);
        continue;
      }
      const Dialogue* inner = nullptr;
      CopyKey inner_key = resolve_copy(*copy, inner);
      const std::vector<Transition>& inner_own =
          inner->states[static_cast<size_t>(inner_key.second)].transitions;
      if (!has_copy(inner_own)) {
        append_copies(top.result, inner_own);
      } else if (auto done = expanded_.find(inner_key); done != expanded_.end()) {
        append_copies(top.result, done->second);
      } else if (open.count(inner_key)) {
        log_and_print(run_, "ERROR: COPY_TRANS %s state #%d copies itself through COPY_TRANS\n",
                      copy->dialogue.c_str(), inner_key.second);
        throw Failure("COPY_TRANS loop");
      } else {
        open.insert(inner_key);
        // The push can move the frames, so `top` must not be used after it; the loop takes a fresh
        // reference on its next turn.
        stack.push_back(Frame{inner_key, &inner_own, 0, {}});
      }
    }
    return expanded_.at(key);
  }

  // --- Phase 4 ----------------------------------------------------------------

  void perform(DCreate&) {}

  // The old size is taken before the states are moved in, since the label index needs to know
  // where the new ones begin.
  void perform(DAppend& a) {
    Dialogue& d = dialogue(a.dialogue);
    size_t from = d.states.size();
    for (State& state : a.states) d.states.push_back(std::move(state));
    appended(a.dialogue, d, from);
  }

  // The number of a labelled state when the dialogue has it; otherwise the
  // warning of the action, and nothing.
  std::optional<int32_t> existing_state(const char* action, const std::string& label,
                                        const std::string& name, const Dialogue& d) {
    // A number out of range is only a warning and the action goes on with its next label, but a
    // symbolic label that the dialogue does not have, or has twice, throws from label_state.
    int32_t number = label_state(label, name);
    if (in_range(number, d)) return number;
    log_or_print(run_, "WARNING: %s [%s] state #%d out of range 0-%d, SKIPPED\n", action,
                 name.c_str(), number, count_of(d));
    return std::nullopt;
  }

  // EXTEND_TOP (top) and EXTEND_BOTTOM of one state; `position` 0 is none.
  void extend(bool top, const std::string& name, const std::string& label,
              std::optional<int32_t> position, const std::vector<Transition>& added) {
    const char* action = top ? "EXTEND_TOP" : "EXTEND_BOTTOM";
    Dialogue& d = dialogue(name);
    int32_t number = label_state(label, name);
    if (!in_range(number, d)) {
      log_or_print(run_, "WARNING: %s state #%d out of range 0-%d, SKIPPED\n", action, number,
                   count_of(d));
      return;
    }
    std::vector<Transition>& into = d.states[static_cast<size_t>(number)].transitions;
    int64_t n = static_cast<int64_t>(into.size());
    int64_t p = position.value_or(0);
    // Without a position the new transitions go before all others (top) or after all others
    // (bottom). A position counts from that end: with 5 transitions, position 2 inserts at index 2
    // for EXTEND_TOP and at 5 - 2 = 3 for EXTEND_BOTTOM.
    int64_t at = top ? 0 : n;
    if (p < 0) throw Failure(std::string(action) + " #position must be non-negative");
    if (p > 0) {
      if (n == 0) {
        log_or_print(run_,
                     "WARNING: %s #position %lld on [%s] state #%d, which has no transitions: "
                     "the new transitions are its only ones\n",
                     action, static_cast<long long>(p), name.c_str(), number);
      } else {
        if (p >= n) {
          log_or_print(run_, "WARNING: %s #position %lld out of range 0-%lld\n", action,
                       static_cast<long long>(p), static_cast<long long>(n));
          // Too large a position is pulled back to n - 1. With 3 transitions, position 9 becomes
          // 2, so the insertion is at index 2 from the top or at 3 - 2 = 1 from the bottom.
          p = n - 1;
        }
        at = top ? p : n - p;
      }
    }
    into.insert(into.begin() + at, added.begin(), added.end());
  }

  void perform(DExtendTop& a) {
    // Each label gets its own copy of the transitions, so they are passed on unmoved. A label
    // listed twice receives them twice.
    for (const std::string& label : a.labels) extend(true, a.dialogue, label, a.position, a.transitions);
  }
  void perform(DExtendBottom& a) {
    for (const std::string& label : a.labels) extend(false, a.dialogue, label, a.position, a.transitions);
  }

  void perform(DReplace& a) {
    Dialogue& d = dialogue(a.dialogue);
    for (State& state : a.states) {
      // The new state's own label says which state it replaces. With no state labelled "3", the
      // label "3" means state number 3, whatever that state was called, so the label at that
      // position can change; the old one is saved before the assignment so that relabelled can
      // take it out of the index.
      int32_t number = label_state(state.label, a.dialogue);
      if (in_range(number, d)) {
        std::string old = std::move(d.states[static_cast<size_t>(number)].label);
        d.states[static_cast<size_t>(number)] = std::move(state);
        relabelled(a.dialogue, d, number, old);
      } else {
        log_or_print(run_, "WARNING: REPLACE %d out of range 0-%d\n", number, count_of(d));
      }
    }
  }

  void perform(DReplaceSay& a) {
    Dialogue& d = dialogue(a.dialogue);
    if (auto number = existing_state("REPLACE_SAY", a.label, a.dialogue, d)) {
      d.states[static_cast<size_t>(*number)].say = a.text;
    }
  }

  void perform(DSetWeight& a) {
    Dialogue& d = dialogue(a.dialogue);
    if (auto number = existing_state("SET_WEIGHT", a.label, a.dialogue, d)) {
      d.states[static_cast<size_t>(*number)].trigger_order = a.weight;
    }
  }

  void perform(DAddTransTrigger& a) {
    Dialogue& d = dialogue(a.dialogue);
    for (const std::string& label : a.labels) {
      auto number = existing_state("ADD_TRANS_TRIGGER", label, a.dialogue, d);
      if (!number) continue;
      for (Transition& t : d.states[static_cast<size_t>(*number)].transitions) {
        // A transition without a trigger takes the new one alone, with no stray newline. With one,
        // the new text goes first: "A()" added to "B()" gives "A()", a newline and "B()".
        t.trigger = t.trigger ? joined(a.trigger, *t.trigger) : a.trigger;
      }
    }
  }

  void perform(DReplaceStateTrigger& a) {
    Dialogue& d = dialogue(a.dialogue);
    for (const std::string& label : a.labels) {
      auto number = existing_state("REPLACE_STATE_TRIGGER", label, a.dialogue, d);
      if (number) d.states[static_cast<size_t>(*number)].trigger = a.trigger;
    }
  }

  void perform(DAddStateTrigger& a) {
    Dialogue& d = dialogue(a.dialogue);
    for (const std::string& label : a.labels) {
      auto number = existing_state("ADD_STATE_TRIGGER", label, a.dialogue, d);
      if (!number) continue;
      State& state = d.states[static_cast<size_t>(*number)];
      state.trigger = joined(a.trigger, state.trigger);
    }
  }

  void perform(DReplaceTriggerText& a) {
    // Compiled once for the whole dialogue. The replacement reaches the states that earlier
    // actions appended as well, but not those that later actions will bring.
    Regex regex(a.pattern, Regex::kCaseSensitive);
    for (State& state : dialogue(a.dialogue).states) {
      state.trigger = regex.replace_all(state.trigger, a.replacement);
      for (Transition& t : state.transitions) {
        if (t.trigger) t.trigger = regex.replace_all(*t.trigger, a.replacement);
      }
    }
  }

  void perform(DReplaceActionText& a) {
    Regex regex(a.pattern, Regex::kCaseSensitive);
    for (State& state : dialogue(a.dialogue).states) {
      for (Transition& t : state.transitions) {
        if (t.action) t.action = regex.replace_all(*t.action, a.replacement);
      }
    }
  }

  void perform(DChain2& a) {
    if (a.lines.empty()) return;
    // The first state carries the label given in the source, and each further one a generated
    // label that the state before it points to. The lines A, B, C become three states, each in its
    // speaker's dialogue, linked A to B to C, with C leading to the end target.
    std::vector<std::string> labels;
    labels.push_back(a.label);
    for (size_t i = 1; i < a.lines.size(); ++i) labels.push_back(generated_label(run_));
    for (size_t i = 0; i < a.lines.size(); ++i) {
      const DChain2Line& line = a.lines[i];
      bool last = i + 1 == a.lines.size();
      State state = last ? make_state_to(line.text, labels[i], a.end_dialogue, a.end_label)
                         : make_state_to(line.text, labels[i], a.lines[i + 1].speaker, labels[i + 1]);
      append_state(line.speaker, std::move(state));
    }
  }

  void perform(DChain& a) {
    const size_t n = a.lines.size();
    if (n == 0) return;
    std::vector<std::string> labels(n);
    for (size_t k = 0; k < n; ++k) {
      // Without an interjection variable the chain begins a state of its own dialogue under the
      // label given. With one, that label names an existing state that is to lead into the chain,
      // so the first line needs a generated label and keeps its own speaker.
      if (k == 0 && !a.interjection_variable) {
        a.lines[0].speaker = a.dialogue;
        labels[0] = a.label;
      } else {
        labels[k] = generated_label(run_);
      }
    }
    // Line k's state gets S(k + 1) read backwards, where S(j) is the
    // transition to line j followed, when line j is conditional, by S(j + 1),
    // and S past the last line is the ending read backwards. Its length:
    std::vector<int64_t> length(n + 1);
    length[n] = static_cast<int64_t>(a.ending.size());
    // For three lines of which only the last is conditional, and an ending of 2 transitions,
    // length[3] is 2, length[2] is 1 + 2 = 3 and length[1] is 1, so the total below is 6. When
    // every line is conditional the total grows with the square: 1,000 lines and an ending of 1
    // make 500,500 transitions, which is why it is charged before the first state is built.
    for (size_t j = n; j-- > 0;) length[j] = 1 + (a.lines[j].trigger ? length[j + 1] : 0);
    int64_t total = 0;
    for (size_t k = 0; k < n; ++k) total += length[k + 1];
    const std::string chain = "CHAIN " + a.dialogue + " " + a.label;
    charge(total, chain);

    for (size_t k = 0; k < n; ++k) {
      const std::optional<std::string>& action = a.lines[k].action;
      std::vector<Transition> s;
      s.reserve(static_cast<size_t>(length[k + 1]));
      // Walks on from the next line while lines are conditional, so the state has a way onward if
      // their triggers fail; the first unconditional line, or the ending, closes the list. Line
      // k's action goes on every transition leaving its state, whichever is taken.
      for (size_t j = k + 1;; ++j) {
        if (j == n) {
          for (size_t e = a.ending.size(); e-- > 0;) {
            // Copied and not moved, because the ending is used again for each line from which it
            // can be reached.
            Transition t = a.ending[e];
            if (t.action && action) {
              // The ending's own action comes first and the line's action after it, on a new line.
              t.action = *t.action + "\n" + *action;
            } else if (action) {
              t.action = action;
            }
            charge_bytes(transition_bytes(t), chain);
            s.push_back(std::move(t));
          }
          break;
        }
        Transition t = make_transition(SymbolicTarget{a.lines[j].speaker, labels[j]});
        t.trigger = a.lines[j].trigger;
        t.action = action;
        charge_bytes(transition_bytes(t), chain);
        s.push_back(std::move(t));
        if (!a.lines[j].trigger) break;
      }
      // After the reversal the ending stands first in its source order and the transition to the
      // next line stands last. In the example above, the second state holds ending 1, ending 2 and
      // then the transition to line three.
      std::reverse(s.begin(), s.end());
      State state = make_state(a.lines[k].text, labels[k], std::move(s));
      if (k == 0) {
        if (a.entry_trigger) state.trigger = *a.entry_trigger;
        state.trigger_order = a.entry_weight;
      }
      append_state(a.lines[k].speaker, std::move(state));
    }

    if (const auto& variable = a.interjection_variable) {
      // The way into the chain is one more transition at the bottom of the existing state. It
      // requires the variable to be 0 and sets it to 1, so it is not offered again while the
      // variable keeps that value. For variable V and a first line with trigger See(Player1), the
      // trigger reads Global("V","GLOBAL",0) See(Player1).
      Transition entry = make_transition(SymbolicTarget{a.lines[0].speaker, labels[0]});
      std::string first = a.lines[0].trigger ? " " + *a.lines[0].trigger : std::string();
      entry.trigger = format("Global(\"%s\",\"GLOBAL\",0)%s", variable->c_str(), first.c_str());
      entry.action = format("SetGlobal(\"%s\",\"GLOBAL\",1)", variable->c_str());
      extend(false, a.dialogue, a.label, std::nullopt, {entry});
    }
  }

  // --- Phase 5 ----------------------------------------------------------------

  void resolve(std::optional<TextRef>& text) {
    if (text) resolve(*text);
  }
  void resolve(TextRef& text) {
    // A text that is already a strref is left alone, so dialogues still in the table from an
    // earlier compilation can go through this again.
    if (!std::holds_alternative<TextStrref>(text)) text = resolve_text(run_, game_, text);
  }

  void resolve_strings(Dialogue& d) {
    for (State& state : d.states) {
      resolve(state.say);
      for (Transition& t : state.transitions) {
        resolve(t.reply);
        if (t.journal) resolve(t.journal->text);
      }
    }
  }

  void resolve_labels(Dialogue& d) {
    for (State& state : d.states) {
      for (Transition& t : state.transitions) {
        auto* symbolic = std::get_if<SymbolicTarget>(&t.next);
        if (!symbolic) continue;
        // The number is needed before the next line moves the dialogue name out. That move is
        // sound although `symbolic` points into t.next, because the new target is complete before
        // it is assigned over the old one.
        int32_t number = label_state(symbolic->label, symbolic->dialogue);
        t.next = StateTarget{std::move(symbolic->dialogue), number};
      }
    }
  }

  // state_of_label through an index of each dialogue's labels, kept up to
  // date as the actions append and replace states, so that many actions on
  // a big dialogue do not search all its states each time.
  int32_t label_state(const std::string& label, const std::string& name) {
    std::string key = upper(name);
    auto found = state_.processed.find(key);
    if (found == state_.processed.end()) return external_state(run_, label, name);
    // The index only finds the count and the first state; the outcome is left to internal_state,
    // which state_of_label uses too, so both give the same result and the same messages. An entry
    // can be present but empty after a relabelling, and then counts as not found.
    const LabelIndex& index = labels_of(key, found->second);
    auto entry = index.find(label);
    if (entry == index.end() || entry->second.empty()) {
      return internal_state(run_, label, name, found->second, 0, -1);
    }
    return internal_state(run_, label, name, found->second,
                          static_cast<int32_t>(entry->second.size()), entry->second.front());
  }

  LabelIndex& labels_of(const std::string& key, const Dialogue& d) {
    auto index = label_indexes_.find(key);
    // Built at the first question about a dialogue and kept for the rest of the compilation. It
    // holds true only while every change to the states or their labels is reported through
    // appended or relabelled, so a new action that adds, removes or renames states has to do the
    // same.
    if (index == label_indexes_.end()) {
      index = label_indexes_.emplace(key, LabelIndex{}).first;
      index_states(index->second, d, 0);
    }
    return index->second;
  }

  // States were appended to the dialogue from `from` on.
  void appended(const std::string& name, const Dialogue& d, size_t from) {
    // With no index yet there is nothing to update: the one built later will take in all the
    // states at once.
    auto index = label_indexes_.find(upper(name));
    if (index != label_indexes_.end()) index_states(index->second, d, from);
  }

  // State `number` had the label `old` and now has the label of the state.
  void relabelled(const std::string& name, const Dialogue& d, int32_t number,
                  const std::string& old) {
    auto index = label_indexes_.find(upper(name));
    if (index == label_indexes_.end()) return;
    // The old label's list must contain the number, which it does as long as the index is current.
    // If "a" was [2, 5] and "b" was [1, 7], giving state 2 the label "b" leaves [5] and [1, 2, 7].
    // If both labels are equal, the number is taken out and put back.
    std::vector<int32_t>& was = index->second[old];
    was.erase(std::find(was.begin(), was.end(), number));
    std::vector<int32_t>& now = index->second[d.states[static_cast<size_t>(number)].label];
    now.insert(std::lower_bound(now.begin(), now.end(), number), number);
  }

  // Appends the state to the speaker's dialogue.
  void append_state(const std::string& speaker, State state) {
    Dialogue& d = dialogue(speaker);
    d.states.push_back(std::move(state));
    appended(speaker, d, d.states.size() - 1);
  }

  void postprocess() {
    // Goes over the whole table, not just the dialogues this compilation touched. Texts and
    // targets that are already numbers are passed by, so repeating the step on older entries does
    // no harm.
    for (auto& entry : state_.processed) {
      Dialogue& d = entry.second;
      try {
        time_phase(run_, "resolve strings", [&] {
          try {
            resolve_strings(d);
          } catch (const std::exception&) {
            log_and_print(run_, "ERROR: cannot resolve strings in %s\n", d.name.c_str());
            throw;
          }
        });
        time_phase(run_, "resolve labels", [&] { resolve_labels(d); });
      } catch (const std::exception&) {
        log_and_print(run_, "ERROR: Cannot postprocess %s\n", d.name.c_str());
        throw;
      }
    }
  }

  Run& run_;
  LoadedGame& game_;
  DcState& state_;
  std::vector<DAction>& actions_;
  // Upper-case names of the dialogues begun in this compilation, whose states are expanded in
  // phase 3.
  std::set<std::string> created_;
  // Game dialogues that serve only as copy sources, apart from the table so that they are not
  // written.
  std::map<std::string, Dialogue> copy_sources_;
  // Finished expansions by source state, so that a state copied many times is worked out once.
  std::map<CopyKey, std::vector<Transition>> expanded_;
  std::unordered_map<std::string, LabelIndex> label_indexes_;
  int64_t built_ = 0;
  // Grows when a dialogue is loaded, as well as from the actions' own texts.
  uint64_t input_bytes_ = 0;
  uint64_t built_bytes_ = 0;
};

}  // namespace

// Takes the actions by value because performing them empties them. The results stay in the run's
// table, and a failure leaves there whatever had been done by then; process_d clears it in that
// case.
void compile_d(Run& run, LoadedGame& game, std::vector<DAction> actions) {
  Compilation(run, game, actions).run();
}

void queue_d_actions(Run& run, std::vector<DAction> actions) {
  auto& pending = dc_state(run).pending;
  // Pushed from last to first so that the batch keeps its own order ahead of what is already
  // waiting: queueing A, B while C is pending gives A, B, C.
  for (size_t i = actions.size(); i-- > 0;) pending.push_front(std::move(actions[i]));
}

bool has_pending_d_actions(Run& run) { return !dc_state(run).pending.empty(); }

std::vector<DAction> take_pending_d_actions(Run& run) {
  auto& pending = dc_state(run).pending;
  std::vector<DAction> actions(std::make_move_iterator(pending.begin()),
                               std::make_move_iterator(pending.end()));
  // The moved-from actions would otherwise stay in the queue. As it is emptied before compilation
  // starts, a compilation that fails does not leave its actions to be run again.
  pending.clear();
  return actions;
}

void reset_processed_dialogues(Run& run) { dc_state(run).processed.clear(); }

void reset_d_state(Run& run) {
  // The substitution and the counter of generated labels are kept.
  dc_state(run).pending.clear();
  reset_processed_dialogues(run);
}

std::map<std::string, Dialogue>& processed_dialogues(Run& run) { return dc_state(run).processed; }

int32_t state_of_label(Run& run, const std::string& label, const std::string& dialogue) {
  auto& table = dc_state(run).processed;
  auto found = table.find(upper(dialogue));
  if (found == table.end()) return external_state(run, label, dialogue);
  const Dialogue& d = found->second;
  // Counts every match and does not stop at the first, because a duplicated label has to be
  // reported as an error. This scan of the table needs no compilation under way.
  int32_t count = 0, first = -1;
  for (size_t i = 0; i < d.states.size(); ++i) {
    if (d.states[i].label != label) continue;
    if (count++ == 0) first = static_cast<int32_t>(i);
  }
  return internal_state(run, label, dialogue, d, count, first);
}

std::string generated_label(Run& run) {
  // The counter belongs to the run and goes up with each call, so chains of different D files and
  // of separate compilations do not get equal labels.
  return "!chain_" + std::to_string(++dc_state(run).last_generated_label);
}

void set_script_text_substitution(Run& run, ScriptTextSubstitution substitution) {
  dc_state(run).substitution = std::move(substitution);
}

std::string substitute_script_text(Run& run, const std::string& text) {
  const auto& substitution = dc_state(run).substitution;
  // With no substitution set, the text comes back unchanged.
  return substitution ? substitution(run, text) : text;
}

namespace {

std::string dialogue_path(const std::string& output_directory, const std::string& name) {
  return output_directory + "/" + name + ".DLG";
}


}  // namespace

void compile_pending_d(Run& run, LoadedGame& game) {
  try {
    time_phase(run, "process .D files", [&] { compile_d(run, game, take_pending_d_actions(run)); });
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: problem processing D files: %s\n", failure_text(failure).c_str());
    throw;
  }
}

void check_processed_dialogue_names(Run& run, const std::string& output_directory) {
  for (const auto& entry : processed_dialogues(run)) {
    // The key is checked and not the dialogue's own name, as the file is named after the key; a
    // dialogue begun as "guard" is saved as GUARD.DLG.
    const std::string& name = entry.first;
    try {
      check_resource_file_name(name);
    } catch (const Failure& failure) {
      log_and_print(run, "ERROR: problem saving [%s]: %s\n",
                    shown_path(dialogue_path(output_directory, name)).c_str(), failure.what());
      throw;
    }
  }
}

void write_processed_dialogues(Run& run, const std::string& output_directory, Backup backup,
                               FileRole role) {
  // All the names are checked before the first file is opened, so one bad name stops the step with
  // nothing written.
  check_processed_dialogue_names(run, output_directory);
  Progress progress(run, "Writing", processed_dialogues(run).size());
  for (auto& [name, dialogue] : processed_dialogues(run)) {
    const std::string path = dialogue_path(output_directory, name);
    progress.step(path);
    try {
      // The output is opened inside the loop body, one dialogue at a time, and released before the
      // next is begun.
      auto output = open_for_writing(run, path, FileFormat::kBinary, backup, role);
      write_dlg(run, dialogue, *output);
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem saving [%s]: %s\n", path.c_str(),
                    failure_text(failure).c_str());
      throw;
    }
  }
}

void process_d(Run& run, LoadedGame& game, const std::string& output_directory, Backup backup,
               FileRole role) {
  try {
    compile_pending_d(run, game);
    write_processed_dialogues(run, output_directory, backup, role);
  } catch (...) {
    // Queue and table are emptied on failure as well as on success, so the next call starts
    // without leftovers: a stale entry would be written again, or make a later BEGIN of that name
    // fail. Catching everything covers exceptions of any type, and each is passed on.
    reset_d_state(run);
    throw;
  }
  reset_d_state(run);
}

}  // namespace orvex
