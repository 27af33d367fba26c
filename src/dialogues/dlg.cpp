// The dialogue model, and reading and writing DLG V1.0 files.
#include "dialogues/dlg.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "core/read_budget.h"
#include "core/stats.h"
#include "core/util_bytes.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "dialogues/dc.h"
#include "dialogues/dlg_state.h"

namespace orvex {

namespace {

// Flag bits of a transition record. The reader turns them into optional fields and takes them out
// of Transition::flags; encode sets them again from the fields that are present. Bits not named
// here stay in flags and so survive reading and writing.
constexpr int32_t kHasReply = 1;
constexpr int32_t kHasTrigger = 2;
constexpr int32_t kHasAction = 4;
constexpr int32_t kEnds = 8;
constexpr int32_t kHasJournal = 16;
constexpr int32_t kUnsolved = 64;
constexpr int32_t kSolved = 256;

// The signature of 8 bytes and eleven 4-byte numbers: 8 + 44 = 52. encode writes exactly these.
constexpr size_t kHeaderSize = 52;
// Record sizes in bytes: a state is four numbers, a transition five numbers, an 8-byte name and a
// number, a table entry an offset and a length. They are 64-bit so that products with 32-bit
// counts from a file cannot overflow.
constexpr int64_t kStateSize = 16;
constexpr int64_t kTransitionSize = 32;
constexpr int64_t kTableEntrySize = 8;

// The index test comes first, since std::get on b would throw for a different kind of target.
// Labels are compared as written and not resolved, so a symbolic target differs from a numbered
// one even if both mean the same state. Two exits carry no data and are equal.
bool same_target(const TransitionTarget& a, const TransitionTarget& b) {
  if (a.index() != b.index()) return false;
  if (const auto* s = std::get_if<StateTarget>(&a)) {
    const auto& t = std::get<StateTarget>(b);
    return s->dialogue == t.dialogue && s->state == t.state;
  }
  if (const auto* s = std::get_if<SymbolicTarget>(&a)) {
    const auto& t = std::get<SymbolicTarget>(b);
    return s->dialogue == t.dialogue && s->label == t.label;
  }
  if (const auto* s = std::get_if<CopyTarget>(&a)) {
    const auto& t = std::get<CopyTarget>(b);
    return s->dialogue == t.dialogue && s->label == t.label;
  }
  return true;
}

// Two absent texts are equal, and an absent one differs from an empty one.
bool same_optional_text(const std::optional<TextRef>& a, const std::optional<TextRef>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same_text(*a, *b);
}

// --- Reading -------------------------------------------------------------------

// A 4-byte field at an offset computed from file data, which may be negative
// or far outside the file.
int32_t field_at(std::string_view data, int64_t offset) {
  // The size is made signed before 4 is subtracted. For 3 bytes of data the bound is -1 and every
  // offset is refused; unsigned arithmetic would wrap to a huge bound.
  if (offset < 0 || offset > static_cast<int64_t>(data.size()) - 4) {
    throw Failure(format("byte access outside the data: 4 bytes at offset %lld of %zu",
                         static_cast<long long>(offset), data.size()));
  }
  return read_int(data, static_cast<size_t>(offset));
}

// Compares the length with the room left instead of adding it to the offset, so the sum cannot
// overflow. With 100 bytes, offset 96 and length 4 fit and offset 97 does not; length 0 at offset
// 100 is accepted.
bool lies_inside(std::string_view data, int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && offset <= static_cast<int64_t>(data.size()) &&
         length <= static_cast<int64_t>(data.size()) - offset;
}

// Decodes one file. read() is called once and either returns the model or throws; origins may be
// taken after it has returned. It holds a view of the data, so the contents must outlive the
// reader.
class DlgReader {
 public:
  // Records may be shared by many states and texts by many records, so a
  // small hostile file could unfold into an enormous model: every state,
  // transition, text and origin is charged to the budget as it is built.
  DlgReader(Run& run, std::string name, std::string_view data, uint64_t stored_bytes)
      : run_(run), name_(std::move(name)), data_(data),
        budget_(name_ + ".DLG", data.size(), stored_bytes) {}

  Dialogue read() {
    Dialogue dialogue;
    dialogue.name = name_;
    if (data_.size() < 8 || data_.substr(0, 8) != "DLG V1.0") {
      throw Failure("not a DLG V1.0 file (wrong sig)");
    }
    // A file with the right signature but less than a header is not a failure: the caller gets a
    // dialogue with a name and no states.
    if (data_.size() < kHeaderSize) {
      run_.console.out << format("WARNING: %s is not a valid DLG file (too small)", name_.c_str());
      run_.console.out.flush();
      return dialogue;
    }
    // The header's counts of transitions and texts, at 16, 28, 36 and 44, are not used. Records
    // are found through the states, and each access is checked against the size of the file
    // instead.
    int32_t state_count = read_int(data_, 8);
    state_table_ = read_int(data_, 12);
    transition_table_ = read_int(data_, 20);
    state_trigger_table_ = read_int(data_, 24);
    transition_trigger_table_ = read_int(data_, 32);
    action_table_ = read_int(data_, 40);
    int32_t flags = read_int(data_, 48);

    // A state table inside the file holds at most a few times its own
    // bytes' worth of states, so room for all of them is made at once.
    if (state_count > 0 && lies_inside(data_, state_table_, kStateSize * state_count)) {
      dialogue.states.reserve(static_cast<size_t>(state_count));
    }
    // A negative count runs no iteration and gives a dialogue without states.
    for (int32_t i = 0; i < state_count; ++i) {
      current_state = i;
      try {
        dialogue.states.push_back(read_state(i));
      } catch (const Failure& failure) {
        // Adds the state number, which the failure's text lacks, and passes the failure on: one
        // bad state gives up the whole file, and read_dlg turns that into an empty dialogue.
        log_and_print(run_, "ERROR: problem loading state %d: %s\n", i, failure.what());
        throw;
      }
    }
    dialogue.flags = flags;
    return dialogue;
  }

  // Origins found while reading; recorded by the caller only when the whole
  // file was read, so that an unreadable file leaves no trace in the table.
  struct FoundOrigin {
    // In upper case, as read_transition stores it, so that one target does not appear under
    // several spellings.
    std::string target;
    int32_t target_state;
    DlgOrigin origin;
  };
  std::vector<FoundOrigin> origins;
  // The state being read, for the report of a read that ran out of memory.
  int32_t current_state = 0;

 private:
  // What one origin costs: its record here and its copy in the run's origin
  // table, both in vectors that may hold twice the room they use.
  uint64_t origin_size() const {
    return 2 * sizeof(FoundOrigin) + 2 * sizeof(DlgOrigin) + 2 * name_.size();
  }

  // Text number `index` of the table at `table`; "" for a negative index, and
  // "" with a warning for an entry or a text outside the file.
  std::string table_text(int64_t table, int32_t index) {
    // A state without a trigger has index -1, so this is the normal case and gives no warning.
    if (index < 0) return std::string();
    int64_t entry = table + kTableEntrySize * index;
    if (lies_inside(data_, entry, kTableEntrySize)) {
      int32_t offset = read_int(data_, static_cast<size_t>(entry));
      int32_t length = read_int(data_, static_cast<size_t>(entry + 4));
      if (lies_inside(data_, offset, length)) {
        // Charged for every use and before the copy is made, because many records may point at the
        // same long text.
        budget_.spend(static_cast<uint64_t>(length));
        return std::string(data_.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
      }
    }
    log_or_print(run_, "WARNING: %s has an invalid trigger/action (%d), defaulting to \"\"\n",
                 name_.c_str(), index);
    return std::string();
  }

  State read_state(int32_t i) {
    int64_t record = state_table_ + kStateSize * i;
    State state;
    state.say = TextStrref{field_at(data_, record)};
    int64_t first = field_at(data_, record + 4);
    int64_t count = field_at(data_, record + 8);
    int32_t trigger_index = field_at(data_, record + 12);
    budget_.spend(sizeof(State));
    // Transitions whose records all lie in the file are charged and given
    // room at once; otherwise one by one, until the first record outside
    // the file fails the state.
    const int64_t records = transition_table_ + kTransitionSize * first;
    const bool inside = count > 0 && lies_inside(data_, records, kTransitionSize * count);
    if (inside) {
      budget_.spend(static_cast<uint64_t>(count), sizeof(Transition));
      state.transitions.reserve(static_cast<size_t>(count));
    }
    for (int64_t t = 0; t < count; ++t) {
      if (!inside) budget_.spend(sizeof(Transition));
      state.transitions.push_back(
          read_transition(i, static_cast<int32_t>(t), records + kTransitionSize * t));
    }
    state.trigger = table_text(state_trigger_table_, trigger_index);
    // The position in the trigger table decides the order in which state triggers are evaluated,
    // so it is kept for writing. A state without a trigger text gets no order, which encode relies
    // on for its grouping.
    if (!state.trigger.empty()) state.trigger_order = trigger_index;
    // Loaded states are labelled by number, so that D code can name them as "0", "1" and so on.
    state.label = std::to_string(i);
    return state;
  }

  Transition read_transition(int32_t state, int32_t index, int64_t record) {
    Transition transition;
    int32_t flags = field_at(data_, record);
    JournalKind kind = JournalKind::kPlain;
    // The two journal kinds exclude each other here: if both bits are set, unsolved wins and the
    // solved bit stays behind in flags.
    if (flags & kUnsolved) {
      kind = JournalKind::kUnsolved;
      flags &= ~kUnsolved;
    } else if (flags & kSolved) {
      kind = JournalKind::kSolved;
      flags &= ~kSolved;
    }
    // Each field is read only under its flag; without it the stored number has no meaning and the
    // field stays absent.
    if (flags & kHasReply) transition.reply = TextStrref{field_at(data_, record + 4)};
    if (flags & kHasTrigger) {
      // A bad index gives a present but empty trigger, so the flag is set again on writing.
      transition.trigger = table_text(transition_trigger_table_, field_at(data_, record + 12));
    }
    if (flags & kHasAction) transition.action = table_text(action_table_, field_at(data_, record + 16));
    if (flags & kHasJournal) transition.journal = Journal{kind, TextStrref{field_at(data_, record + 8)}};
    if (flags & kEnds) {
      transition.next = ExitTarget{};
    } else {
      field_at(data_, record + 28);  // the whole record must be there
      // Reading the last field has shown that the 8 name bytes before it are in the file, and
      // reading the flags at the start has shown that record is not negative. The cast to size_t
      // depends on both.
      std::string target = upper(read_fixed_string(data_, static_cast<size_t>(record + 20), 8));
      int32_t target_state = field_at(data_, record + 28);
      if (run_.settings().from_comments) {
        budget_.spend(origin_size());
        // target is copied here and moved below, so this has to come first.
        origins.push_back({target, target_state, DlgOrigin{name_, state, index}});
      }
      transition.next = StateTarget{std::move(target), target_state};
    }
    transition.flags = flags & ~(kHasReply | kHasTrigger | kHasAction | kEnds | kHasJournal);
    return transition;
  }

  Run& run_;
  // Must stay declared before budget_, whose initializer uses name_: members are initialized in
  // the order of their declaration.
  std::string name_;
  std::string_view data_;
  ReadBudget budget_;
  // Offsets as the header gives them, unchecked and possibly negative, so each use goes through
  // field_at or lies_inside.
  int64_t state_table_ = 0;
  int64_t transition_table_ = 0;
  int64_t state_trigger_table_ = 0;
  int64_t transition_trigger_table_ = 0;
  int64_t action_table_ = 0;
};

// --- Writing -------------------------------------------------------------------

void append_int(std::string& out, int64_t value) {
  // Keeps the low 32 bits, lowest byte first: 258 becomes 02 01 00 00 and -1 becomes four FF
  // bytes. Larger values are cut without an error, which is why encode checks the total size at
  // the end.
  auto v = static_cast<uint32_t>(value);
  char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                   static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// A finished file and its counts, which write_dlg reports.
struct Encoded {
  std::string bytes;
  int64_t states = 0, transitions = 0, state_triggers = 0, transition_triggers = 0, actions = 0;
};

// A table of texts: its index records and the texts appended to the shared
// text area.
struct TextTable {
  std::string records;
  int64_t count = 0;

  void add(std::string& text_area, int64_t text_area_offset, std::string_view raw) {
    // The offset recorded below is the end of the text area before this text is added, so the
    // append has to come last. With the area at 500 and 10 bytes in it, the text gets offset 510.
    // The length is that of the normalized text, not of raw.
    std::string text = normalize_script_text(raw);
    append_int(records, text_area_offset + static_cast<int64_t>(text_area.size()));
    append_int(records, static_cast<int64_t>(text.size()));
    text_area += text;
    ++count;
  }
};

// Works in two passes: the first counts the records, which fixes where each table and the text
// area begin, and the second fills the tables with offsets into the text area. It also renumbers
// the labels in the caller's dialogue, and it throws if a target is still unresolved.
Encoded encode(Run& run, Dialogue& dialogue) {
  Encoded out;
  std::vector<State>& states = dialogue.states;
  const int64_t n = static_cast<int64_t>(states.size());
  int64_t t = 0, s = 0, r = 0, a = 0;
  for (const State& state : states) {
    t += static_cast<int64_t>(state.transitions.size());
    // A state trigger counts when it is not empty, a transition's trigger or action when it is
    // present, even if empty. The second pass must follow the same rules, or the counts checked at
    // its end differ.
    if (!state.trigger.empty()) ++s;
    for (const Transition& transition : state.transitions) {
      if (transition.trigger) ++r;
      if (transition.action) ++a;
    }
  }
  // The parts follow each other without gaps: header, states, transitions, state triggers,
  // transition triggers, actions, texts. One state with one transition and no texts puts the
  // transitions at 52 + 16 = 68 and everything after them at 100.
  const int64_t transition_offset = kHeaderSize + kStateSize * n;
  const int64_t state_trigger_offset = transition_offset + kTransitionSize * t;
  const int64_t transition_trigger_offset = state_trigger_offset + kTableEntrySize * s;
  const int64_t action_offset = transition_trigger_offset + kTableEntrySize * r;
  const int64_t text_offset = action_offset + kTableEntrySize * a;

  // After this a label is the state's number in the file, as read_state would give it; symbolic
  // labels the states had are lost.
  for (int64_t i = 0; i < n; ++i) states[static_cast<size_t>(i)].label = std::to_string(i);

  // State triggers are evaluated in table order: the ordered states first,
  // then the other triggered states by number; untriggered states get none.
  std::vector<size_t> order(states.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto group = [&](const State& state) { return state.trigger_order ? 0 : !state.trigger.empty() ? 1 : 2; };
  // Stable, so equal orders stay sorted by state number. If state 0 has a trigger without an
  // order, state 2 has order 3 and state 5 order 1, the sequence is 5, 2, 0. The test for group 0
  // also guards the access to trigger_order, which is absent in the other groups.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    int gx = group(states[x]), gy = group(states[y]);
    if (gx != gy) return gx < gy;
    return gx == 0 && *states[x].trigger_order < *states[y].trigger_order;
  });

  std::string text_area;
  TextTable state_triggers, transition_triggers, actions;
  std::vector<int32_t> state_trigger_index(states.size(), -1);
  for (size_t i : order) {
    // A state may have an order and yet an empty trigger; it sorts into the first group but gets
    // no entry and keeps index -1.
    if (states[i].trigger.empty()) continue;
    // The count before the addition is the new entry's index. Orders with gaps are thereby closed
    // up: 3 and 7 become 0 and 1.
    state_trigger_index[i] = static_cast<int32_t>(state_triggers.count);
    state_triggers.add(text_area, text_offset, states[i].trigger);
  }

  std::string state_table, transition_table;
  // Number of transitions written so far. As they are written state by state, it is also the
  // number of the next state's first transition.
  int64_t running = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const State& state = states[i];
    append_int(state_table, text_strref(state.say));
    append_int(state_table, running);
    append_int(state_table, static_cast<int64_t>(state.transitions.size()));
    append_int(state_table, state_trigger_index[i]);
    for (const Transition& transition : state.transitions) {
      ++running;
      int32_t flags = transition.flags;
      if (transition.reply) flags |= kHasReply;
      if (transition.trigger) flags |= kHasTrigger;
      if (transition.action) flags |= kHasAction;
      if (std::holds_alternative<ExitTarget>(transition.next)) flags |= kEnds;
      if (transition.journal) {
        flags |= kHasJournal;
        if (transition.journal->kind == JournalKind::kUnsolved) flags |= kUnsolved;
        if (transition.journal->kind == JournalKind::kSolved) flags |= kSolved;
      }
      append_int(transition_table, flags);
      // An absent reply, journal, trigger or action is written as 0, which also is a valid strref
      // or index; the flag alone tells the two apart.
      append_int(transition_table, transition.reply ? text_strref(*transition.reply) : 0);
      append_int(transition_table, transition.journal ? text_strref(transition.journal->text) : 0);
      if (transition.trigger) {
        append_int(transition_table, transition_triggers.count);
        transition_triggers.add(text_area, text_offset, *transition.trigger);
      } else {
        append_int(transition_table, 0);
      }
      if (transition.action) {
        append_int(transition_table, actions.count);
        actions.add(text_area, text_offset, *transition.action);
      } else {
        append_int(transition_table, 0);
      }
      if (const auto* target = std::get_if<StateTarget>(&transition.next)) {
        if (target->dialogue.size() > 8) {
          // Resource names have at most 8 characters: the cut name is what
          // the game will look for, so say so.
          log_or_print(run, "WARNING: [%s] transition target [%s] is cut to 8 characters\n",
                       dialogue.name.c_str(), target->dialogue.c_str());
        }
        // The name must fill exactly 8 bytes, since the target state is read at a fixed distance
        // after it.
        transition_table += exact_size(target->dialogue, 8);
        append_int(transition_table, target->state);
      } else if (std::holds_alternative<SymbolicTarget>(transition.next)) {
        // Labels and copies have to be resolved by the D compiler before a dialogue is encoded;
        // the file format has room for a name and a number only.
        throw Failure("emit_dlg symbolic transition");
      } else if (std::holds_alternative<CopyTarget>(transition.next)) {
        throw Failure("unresolved COPY_TRANS");
      } else {
        // An exit has no target, but the 8 name bytes and the 4 of the state number are still
        // needed to keep the record at 32 bytes.
        transition_table.append(12, '\0');
      }
    }
  }

  // The offsets in the header were computed from the first count, so any difference would make
  // them point into the wrong table.
  if (running != t) throw Failure("trans count mismatch");
  if (state_triggers.count != s) throw Failure("strig count mismatch");
  if (transition_triggers.count != r) throw Failure("ttrig count mismatch");
  if (actions.count != a) throw Failure("action count mismatch");
  // Offsets are read back as signed 32-bit numbers. The end of the text area is the largest one,
  // so this one test covers them all.
  if (text_offset + static_cast<int64_t>(text_area.size()) > std::numeric_limits<int32_t>::max()) {
    throw Failure("dialogue too large for a DLG file");
  }

  std::string& bytes = out.bytes;
  bytes.reserve(static_cast<size_t>(text_offset) + text_area.size());
  bytes += "DLG V1.0";
  // The order is fixed by the offsets at which read() looks: states at 8 and 12, transitions at 16
  // and 20, then the state triggers' offset before their count, and likewise for the other two
  // tables.
  for (int64_t value : {n, int64_t{kHeaderSize}, t, transition_offset, state_trigger_offset, s,
                        transition_trigger_offset, r, action_offset, a}) {
    append_int(bytes, value);
  }
  append_int(bytes, dialogue.flags);
  bytes += state_table;
  bytes += transition_table;
  bytes += state_triggers.records;
  bytes += transition_triggers.records;
  bytes += actions.records;
  bytes += text_area;
  out.states = n;
  out.transitions = t;
  out.state_triggers = s;
  out.transition_triggers = r;
  out.actions = a;
  return out;
}

}  // namespace

// --- Model ---------------------------------------------------------------------

bool same_transition(const Transition& a, const Transition& b) {
  // Presence is compared before content, because the journal of b is dereferenced on the strength
  // of a having one.
  if (a.flags != b.flags || !same_optional_text(a.reply, b.reply)) return false;
  if (a.journal.has_value() != b.journal.has_value()) return false;
  if (a.journal && (a.journal->kind != b.journal->kind || !same_text(a.journal->text, b.journal->text))) {
    return false;
  }
  return a.trigger == b.trigger && a.action == b.action && same_target(a.next, b.next);
}

bool same_state(const State& a, const State& b) {
  // The label and trigger order count as well, so states that would be spoken alike can still
  // differ. The four-iterator form of std::equal also compares the number of transitions.
  return same_text(a.say, b.say) && a.trigger == b.trigger && a.trigger_order == b.trigger_order &&
         a.label == b.label &&
         std::equal(a.transitions.begin(), a.transitions.end(), b.transitions.begin(),
                    b.transitions.end(), same_transition);
}

State make_state(TextRef say, std::string label, std::vector<Transition> transitions) {
  State state;
  // The trigger stays empty and the trigger order unset, so a weight has to be set separately.
  state.say = std::move(say);
  state.transitions = std::move(transitions);
  state.label = std::move(label);
  return state;
}

State make_state_to(TextRef say, std::string label, std::string dialogue, std::string target_label) {
  // The single transition has no trigger, so the state leads to the target without a condition.
  std::vector<Transition> transitions;
  transitions.push_back(make_transition(SymbolicTarget{std::move(dialogue), std::move(target_label)}));
  return make_state(std::move(say), std::move(label), std::move(transitions));
}

Transition make_transition(TransitionTarget next) {
  Transition transition;
  transition.next = std::move(next);
  return transition;
}

// --- Script texts ----------------------------------------------------------------

std::string normalize_script_text(std::string_view text) {
  // Reduces whitespace directly after a ")" to one line break and leaves all other text alone.
  // "A()  B( 1 )C()" becomes "A()", a line break, then "B( 1 )C()": the spaces inside the
  // parentheses stay, and nothing is inserted where none followed.
  auto is_space = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  // done marks the end of what has been copied, and the next search starts there, so each
  // character is handled once.
  for (size_t close = text.find(')'); close != std::string_view::npos; close = text.find(')', done)) {
    out.append(text.substr(done, close + 1 - done));
    done = close + 1;
    if (done < text.size() && is_space(text[done])) {
      while (done < text.size() && is_space(text[done])) ++done;
      out += '\n';
    }
  }
  out.append(text.substr(done));
  return out;
}

std::string display_script_text(Run& run, std::string_view text) {
  // Substitution comes first, so that whitespace in the substituted text is normalized too.
  return normalize_script_text(substitute_script_text(run, std::string(text)));
}

std::string display_optional_script_text(Run& run, const std::optional<std::string>& text) {
  return text ? display_script_text(run, *text) : std::string();
}

// --- Reading and writing -----------------------------------------------------------

Dialogue read_dlg(Run& run, const std::string& resource_name, std::string_view contents,
                  uint64_t stored_bytes) {
  // Set inside the lambda and reported after it, when the reader and the partial dialogue have
  // been destroyed.
  std::optional<int32_t> out_of_memory_at;
  Dialogue dialogue = time_phase(run, "unmarshal DLG", [&] {
    DlgReader reader(run, upper(resource_name), contents, stored_bytes);
    try {
      Dialogue result = reader.read();
      // Consecutive transitions mostly lead into the same dialogue.
      const std::string* last = nullptr;
      std::unordered_map<int32_t, std::vector<DlgOrigin>>* into = nullptr;
      for (auto& found : reader.origins) {
        if (!last || *last != found.target) {
          // into is looked up again only when the target changes. last points into reader.origins,
          // which the loop leaves in place: it moves the origin out but not the target.
          into = &dlg_state(run).origins[found.target];
          last = &found.target;
        }
        (*into)[found.target_state].push_back(std::move(found.origin));
      }
      return result;
    } catch (const Failure&) {
    } catch (const std::bad_alloc&) {
      // Reported once what was built is gone, so that the report has room.
      out_of_memory_at = reader.current_state;
    }
    // Reached after either kind of error. The caller gets no exception, but a dialogue with a name
    // and no states.
    Dialogue empty;
    empty.name = upper(resource_name);
    return empty;
  });
  if (out_of_memory_at) {
    log_and_print(run, "ERROR: problem loading state %d: out of memory\n", *out_of_memory_at);
  }
  // Printed after a failed read as well, so this line does not show that the file was readable.
  log_or_print(run, "[%s.DLG] loaded\n", resource_name.c_str());
  return dialogue;
}

std::string dlg_bytes(Run& run, Dialogue& dialogue) {
  // Relabels the states of the dialogue passed in, just as write_dlg does.
  return time_phase(run, "marshal DLG", [&] { return encode(run, dialogue).bytes; });
}

void write_dlg(Run& run, Dialogue& dialogue, platform::OutputFile& output) {
  // The whole file is built before the output is touched, so a Failure from encode leaves nothing
  // written by this call.
  Encoded encoded = time_phase(run, "marshal DLG", [&] { return encode(run, dialogue); });
  time_phase(run, "saving files", [&] {
    write_exactly(encoded.bytes.size(), output.stream(), encoded.bytes.data(), output.path());
    output.close();
  });
  log_or_print(run, "[%s.DLG] saved\t%d states, %d trans, %d strig, %d ttrig, %d actions\n",
               dialogue.name.c_str(), static_cast<int>(encoded.states),
               static_cast<int>(encoded.transitions), static_cast<int>(encoded.state_triggers),
               static_cast<int>(encoded.transition_triggers), static_cast<int>(encoded.actions));
}

DlgState& dlg_state(Run& run) { return run.dlg.get(); }

}  // namespace orvex
