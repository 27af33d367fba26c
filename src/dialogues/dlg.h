// Dialogues: the in-memory model shared by every dialogue tool, and the
// game's DLG V1.0 format it is read from and written to.
//
// DLG V1.0 layout (little-endian, signed 32-bit integers):
//   0   8  signature "DLG V1.0"
//   8   4  number of states N          12  4  offset of the state table (52)
//   16  4  number of transitions T     20  4  offset of the transition table
//   24  4  offset of the state triggers     28  4  number of state triggers
//   32  4  offset of the transition triggers 36  4  number of transition triggers
//   40  4  offset of the actions       44  4  number of actions
//   48  4  dialogue flags
// State record (16 bytes): say strref, index of the first transition, number
//   of transitions, index of the state trigger (-1 for none).
// Transition record (32 bytes): flags, reply strref (0 when absent), journal
//   strref (0), transition trigger index (0), action index (0), next dialogue
//   name (8 bytes, NUL-padded, all zero at an exit), next state (0).
// Trigger and action tables: 8-byte records (offset of the text from the
//   start of the file, length in bytes); the texts follow the action table
//   without terminators.
// Transition flag bits 1 (reply), 2 (trigger), 4 (action), 8 (exit),
// 16 (journal), 64 (unsolved journal) and 256 (solved journal) are derived
// from the model when writing; every other bit is kept as read.
//
// Reading never fails: the tables are reached only through the state and
// transition records (the header counts are ignored), a bad trigger or action
// entry reads as an empty text with a warning, and a file that is too short,
// mis-signed or has a state that cannot be read (a record outside the file,
// or records shared so often that the model would pass its budget) is an
// empty dialogue.
// Covered by dlg_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/run.h"
#include "platform/file_system.h"
#include "resources/tlk.h"
#include "texts/text.h"

namespace orvex {

// --- Transition targets --------------------------------------------------------

struct ExitTarget {};
struct StateTarget {
  std::string dialogue;
  int32_t state = 0;
};
// A target by state label, resolved by the D compiler.
struct SymbolicTarget {
  std::string dialogue;
  std::string label;
};
// A COPY_TRANS placeholder, replaced by the D compiler with copies of the
// transitions of that state.
struct CopyTarget {
  std::string dialogue;
  std::string label;
};
using TransitionTarget = std::variant<ExitTarget, StateTarget, SymbolicTarget, CopyTarget>;

// --- Transitions, states, dialogues --------------------------------------------

enum class JournalKind { kPlain, kSolved, kUnsolved };

struct Journal {
  JournalKind kind = JournalKind::kPlain;
  TextRef text;
};

struct Transition {
  // The flag bits that are not derived from the other fields; 0 for
  // transitions built from D.
  int32_t flags = 0;
  std::optional<TextRef> reply;
  std::optional<Journal> journal;
  std::optional<std::string> trigger;  // script source form
  std::optional<std::string> action;   // script source form
  TransitionTarget next;
};

struct State {
  TextRef say;
  std::vector<Transition> transitions;
  std::string trigger;  // "" for none
  // The state's place in the evaluation order of the state triggers (the D
  // WEIGHT); absent without a trigger or when no order was given.
  std::optional<int32_t> trigger_order;
  std::string label;  // the decimal state number after reading
};

struct Dialogue {
  std::string name;  // resource name, upper case, no extension
  std::vector<State> states;
  int32_t flags = 0;
};

bool same_transition(const Transition& a, const Transition& b);
bool same_state(const State& a, const State& b);

// Convenience constructors of the D compiler.
State make_state(TextRef say, std::string label, std::vector<Transition> transitions);
// A state whose one transition goes to (dialogue, label) with nothing else.
State make_state_to(TextRef say, std::string label, std::string dialogue, std::string target_label);
Transition make_transition(TransitionTarget next);

// --- Script texts ----------------------------------------------------------------

// Every run of carriage returns, line feeds, tabs and blanks after a ")"
// becomes one line feed. Applied to every trigger and action written to a file.
std::string normalize_script_text(std::string_view text);
// A trigger or action text as the dialogue tools print it: the installer's
// %variables% substituted, then normalised. Predefined names (NAME1, MORALE,
// ...) are left alone: they are offsets into creature and item files, and
// many are also words of the scripts' own tables (MORALE is a stat), which
// a substitution would silently turn into other numbers.
std::string display_script_text(Run& run, std::string_view text);
// "" for an absent text.
std::string display_optional_script_text(Run& run, const std::optional<std::string>& text);

// --- Reading and writing -----------------------------------------------------------

// Reads a DLG file held in memory; never fails (see above). Records the
// origins of its states in the run's origin table unless --nofrom was given.
// Runs under the timing label "unmarshal DLG" and logs "[NAME.DLG] loaded".
// The model is held to the budget of core/read_budget.h (`stored_bytes`:
// what the contents were inflated from, 0 for contents read as stored): a
// file whose records are shared past it, or whose reading runs out of
// memory, fails its state and so reads as an empty dialogue.
Dialogue read_dlg(Run& run, const std::string& resource_name, std::string_view contents,
                  uint64_t stored_bytes = 0);

// The DLG bytes of a dialogue (timing label "marshal DLG"). Relabels every
// state with its decimal number. Fails on a symbolic or copy target, an
// unresolved text, or an internal count mismatch.
std::string dlg_bytes(Run& run, Dialogue& dialogue);
// Encodes the dialogue, writes it to the opened file (timing label "saving
// files"), closes the file and logs "[NAME.DLG] saved" with the counts. A
// failure to encode leaves the file unwritten.
void write_dlg(Run& run, Dialogue& dialogue, platform::OutputFile& output);

}  // namespace orvex
