// The jobs of the run sequence, one function per step, in the order the
// driver performs them. Each runs only when its condition holds; the files
// main_steps_*.cpp hold the steps of each subsystem.
#pragma once

#include <string>

#include "core/run.h"

namespace orvex::steps {

// Ends the run for a job whose part is not built yet, so that asking for it
// never looks like success: fails with "<what> is not built yet", which the
// top level reports as "ERROR: <what> is not built yet".
[[noreturn]] void not_built(const std::string& what);


// Driver (main_steps.cpp)
void setup_mode(Run& run);                     // 3 (setup_mode.cpp)
void check_tlk_writable(Run& run);             // 28
// Before the first step that queues new strings (22): when an output string
// table is named and the run appends strings (--strapp) or compiles BAF or D
// files, each table the run would write must be writable (its folder exists
// and takes files, or the table is a writable regular file), so that no
// script or dialogue is written pointing at strings that cannot be saved.
// Fails, before anything refers to a new string, naming the table.
void check_tlk_outputs(Run& run);              // 22a
void close_backups(Run& run);                  // 32
void queue_new_strings(Run& run);              // 33
void print_success_messages(Run& run);         // 37

// Game resources (main_steps_resources.cpp)
void load_game(Run& run);                      // 5
void display_strings(Run& run);                // 16
void search_strings(Run& run);                 // 17
void list_key(Run& run);                       // 18
void biff_search(Run& run);                    // 19
void extract_resources(Run& run);              // 20
void make_biff(Run& run);                      // 21
void merge_tlk(Run& run);                      // 34
void write_male_tlk(Run& run);                 // 35
void write_female_tlk(Run& run);               // 36
// Appends the queued new strings and writes the output string tables now,
// when an output table is named and strings are queued: done before BCS and
// DLG files that refer to the new strings are written, so that a run killed
// between the two leaves only strings nothing uses. The end of the run
// (33-36) then writes the tables again only when a later step changed them.
void save_new_strings(Run& run);

// Authoring tools (main_steps_tools.cpp)
void automate(Run& run);                       // 6
void forceify(Run& run);                       // 7
void make_tlk(Run& run);                       // 8
void traify_tlk(Run& run);                     // 9
void extract_kits(Run& run);                   // 10
void traify(Run& run);                         // 11
void compare_bytes(Run& run);                  // 12
void compare_dlg(Run& run);                    // 13
void compare_tlk(Run& run);                    // 14
void compare_tra(Run& run);                    // 15
void list_effects(Run& run);                   // 30

// Dialogues (main_steps_dialogues.cpp)
void append_strings(Run& run);                 // 22
void convert_dlg(Run& run);                    // 23
void load_translations(Run& run);              // 24
void parse_d(Run& run);                        // 26
void compile_d(Run& run);                      // 27

// Scripts (main_steps_scripts.cpp)
void compile_baf(Run& run);                    // 25
void print_scripts(Run& run);                  // 31

// Installer (main_steps_installer.cpp)
void install_tp2(Run& run);                    // 29

}  // namespace orvex::steps
