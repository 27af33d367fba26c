// The D compiler: carries out D actions (d_actions.h) on a table of
// processed dialogues, the ones BEGIN creates and the ones loaded from the
// game, then resolves every text to a strref and every label to a state
// number. The callers (the driver, the installer's COMPILE) then write every
// dialogue of the table.
//
// compile_d runs five phases, each under its timing label:
//   1. "preprocess": creations enter the table ("BEGIN X" twice fails);
//   2. "preprocess": every other dialogue an action names is loaded from the
//      game, so a BEGIN may follow an APPEND to the same dialogue;
//   3. "process copy_trans": every COPY_TRANS target is replaced by copies of
//      the transitions the state has before any action is carried out;
//   4. "process actions": the actions in list order;
//   5. "postprocess", per dialogue: "resolve strings", "resolve labels".
//
// Decisions of this compiler beyond the D language itself:
//   - Names are compared in upper case, also where the source kept its own
//     spelling (COPY_TRANS targets, the final target of INTERJECT): a
//     lower-case name finds the dialogue of the table all the same.
//   - A COPY_TRANS whose source state (in a dialogue created by BEGIN in the
//     same compilation) holds COPY_TRANS targets itself gets them expanded
//     too; a COPY_TRANS loop fails the compilation instead of looping.
//   - A label that resolves to a state the dialogue does not have in
//     REPLACE_SAY, SET_WEIGHT, ADD_TRANS_TRIGGER, REPLACE_STATE_TRIGGER or
//     ADD_STATE_TRIGGER gives "WARNING: <ACTION> [dialogue] state #N out of
//     range 0-M, SKIPPED" and changes nothing, like the same case of EXTEND.
//   - An EXTEND #position on a state that has no transitions gives a warning
//     naming dialogue and state, and the new transitions become the state's
//     only ones (the position cannot apply).
//   - One compilation builds at most kMaxBuiltTransitions transitions through
//     COPY_TRANS and chains (whose conditional lines multiply them); past
//     that it fails with a message naming the action, where the input would
//     otherwise take all memory.
// Covered by dc_test.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/write_options.h"
#include "dialogues/d_actions.h"
#include "dialogues/dc_state.h"
#include "dialogues/dlg.h"
#include "resources/load.h"

namespace orvex {

inline constexpr int64_t kMaxBuiltTransitions = 1000000;

// Runs the five phases on the actions against the game. A failure leaves the
// table as far as it got and passes on, after its message.
void compile_d(Run& run, LoadedGame& game, std::vector<DAction> actions);

// Compiles the pending D actions ("process .D files") and writes every
// processed dialogue as DIRECTORY/NAME.DLG through open_for_writing; every
// name is checked before the first file is written, so a D file that names
// a dialogue "../X" writes nothing. Failures print "ERROR: problem processing
// D files: ..." or "ERROR: problem saving [path]: ..." and pass on. The D
// state is reset in every case.
void process_d(Run& run, LoadedGame& game, const std::string& output_directory, Backup backup,
               FileRole role);
// The two halves of process_d, for a caller that acts between them (the
// driver saves the string tables after the compilation and before the first
// DLG). compile_pending_d compiles the pending actions under "process .D
// files" and reports a failure as process_d does; write_processed_dialogues
// checks every name (check_processed_dialogue_names, "ERROR: problem saving
// [path]: ...") and then writes every dialogue. Neither resets the D state:
// the caller does, in every case (reset_d_state).
void compile_pending_d(Run& run, LoadedGame& game);
void check_processed_dialogue_names(Run& run, const std::string& output_directory);
void write_processed_dialogues(Run& run, const std::string& output_directory, Backup backup,
                               FileRole role);
// Puts the actions in front of the pending D actions. The driver parses its
// D files newest first, so their actions end up in command-line order.
void queue_d_actions(Run& run, std::vector<DAction> actions);
bool has_pending_d_actions(Run& run);
// The pending D actions, which are no longer pending.
std::vector<DAction> take_pending_d_actions(Run& run);

// Empties the table of processed dialogues.
void reset_processed_dialogues(Run& run);
// Empties the pending D actions and the table: done after a D failure,
// after every compilation and around each installer component.
void reset_d_state(Run& run);
// The table, by upper-case name.
std::map<std::string, Dialogue>& processed_dialogues(Run& run);

// The number of the state labelled `label` in dialogue `dialogue` (see the
// messages in dc.cpp): a unique label of a dialogue in the table, or a
// decimal label. Fails with "cannot resolve label".
int32_t state_of_label(Run& run, const std::string& label, const std::string& dialogue);

// A new generated label "!chain_N"; the numbers go on for the whole run.
std::string generated_label(Run& run);

// The installer's variable substitution for the trigger and action texts of
// D actions. Until one is set the texts are taken as written.
void set_script_text_substitution(Run& run, ScriptTextSubstitution substitution);
// The text after the substitution (the text itself without one).
std::string substitute_script_text(Run& run, const std::string& text);

}  // namespace orvex
