// The run sequence and the end of the run.
#include "driver/main.h"

#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "core/arch.h"
#include "core/stats.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "driver/main_state.h"
#include "driver/main_steps.h"
#include "platform/process.h"
#include "resources/load.h"
#include "resources/load_state.h"

namespace orvex {

namespace {

// Whether the command line asks for the version: "--version" where the
// parser would meet it as an option, not as the value of one ("--game
// --version"), and before anything that ends the parse (an unknown option,
// -help, --help, the remaining arguments of --biff-get-rest). It is no entry
// of the option table, whose listing is the one users know, and it ends the
// program before anything is done: no banner, no setup mode, no log.
bool asks_for_version(Run& run) {
  const std::vector<arg::Option> options = option_table(run);
  const auto& arguments = run.arguments;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kVersionOption) return true;
    if (argument.empty() || argument.front() != '-') continue;
    const arg::Option* option = nullptr;
    for (const auto& candidate : options) {
      if (candidate.key == argument) {
        option = &candidate;
        break;
      }
    }
    if (option == nullptr || std::holds_alternative<arg::Rest>(option->action)) return false;
    if (std::holds_alternative<arg::String>(option->action) ||
        std::holds_alternative<arg::Integer>(option->action) ||
        std::holds_alternative<arg::Float>(option->action)) {
      ++i;
    }
  }
  return false;
}

// Steps 1 to 3: the banner, setup mode, or the prompt when no argument was
// given. Returns an exit status when the program ends here.
std::optional<int> start(Run& run) {
  if (asks_for_version(run)) {
    run.console.out << version_line();
    run.console.out.flush();
    return kExitSuccess;
  }
  const std::string& program = run.arguments.empty() ? std::string() : run.arguments[0];
  auto [executable_base, ignored] = split_extension(upper(final_component(program)));
  log_and_print(run, "[%s] Orvex version %s\n", program.c_str(), kVersion);

  if (executable_base.find("SETUP") != std::string::npos) {
    steps::setup_mode(run);
    return std::nullopt;
  }
  if (run.arguments.size() > 1) return std::nullopt;

  arg::usage(run, option_table(run), usage_message());
  run.console.out.flush();
  run.console.err.flush();
  log_and_print(run, "\nEnter arguments: ");
  std::string line;
  if (!std::getline(run.console.in, line)) line.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return 1;
  // The program's own path may hold a blank ("C:\Program Files\..."): it is
  // one word of the command line.
  return run_command(run, platform::quote_for_shell(program) + " " + line);
}

void run_sequence(Run& run) {
  load_state(run).game_directory_candidates = default_game_dirs(run);
  arg::parse(run, option_table(run), [&run](const std::string& a) { handle_file_argument(run, a); },
             usage_message());

  steps::load_game(run);             // 5
  steps::automate(run);              // 6
  steps::forceify(run);              // 7
  steps::make_tlk(run);              // 8
  steps::traify_tlk(run);            // 9
  steps::extract_kits(run);          // 10
  steps::traify(run);                // 11
  steps::compare_bytes(run);         // 12
  steps::compare_dlg(run);           // 13
  steps::compare_tlk(run);           // 14
  steps::compare_tra(run);           // 15
  steps::display_strings(run);       // 16
  steps::search_strings(run);        // 17
  steps::list_key(run);              // 18
  steps::biff_search(run);           // 19
  steps::extract_resources(run);     // 20
  steps::make_biff(run);             // 21
  steps::check_tlk_outputs(run);     // 22a
  steps::append_strings(run);        // 22
  steps::convert_dlg(run);           // 23
  steps::load_translations(run);     // 24
  steps::compile_baf(run);           // 25
  steps::parse_d(run);               // 26
  steps::compile_d(run);             // 27
  steps::check_tlk_writable(run);    // 28
  steps::install_tp2(run);           // 29
  steps::list_effects(run);          // 30
  steps::print_scripts(run);         // 31
  steps::close_backups(run);         // 32
  steps::queue_new_strings(run);     // 33
  steps::merge_tlk(run);             // 34
  steps::write_male_tlk(run);        // 35
  steps::write_female_tlk(run);      // 36
  steps::print_success_messages(run);  // 37
}

// The end of the run; false when the text output file or the log could not
// be saved.
bool end_of_run(Run& run) {
  bool saved = true;
  if (run.util.log) {
    print_timings(run, run.util.log->stream(), "\n\t\tOrvex Timings\n");
  }
  if (main_state(run).pause_at_exit) {
    run.console.out << "\nPress ENTER to exit.\n";
    run.console.out.flush();
    std::string ignored;
    std::getline(run.console.in, ignored);
  }
  for (const auto& command : run.util.end_of_run_commands) {
    log_or_print(run, "Executing: [%s]\n", command.c_str());
    // run_command turns "/" into "\" where the shell wants it; a POSIX
    // shell needs the slashes kept.
    run_command(run, command);
  }
  if (run.text_output_file) {
    try {
      run.text_output_file->close();
    } catch (const Failure& failure) {
      log_and_print(run, "\nERROR: %s\n", failure.what());
      saved = false;
    }
  }
  if (run.util.log) {
    // A log that could not be written whole is told on the console (the
    // log itself is gone by then).
    auto log = std::move(run.util.log);
    try {
      log->close();
    } catch (const Failure& failure) {
      run.console.out << "\nERROR: " << failure.what() << "\n";
      run.console.out.flush();
      saved = false;
    }
  }
  return saved;
}

}  // namespace

int run_main(Run& run) {
  try {
    bool aborted = false;
    try {
      if (auto status = start(run)) return *status;
      run_sequence(run);
    } catch (const std::exception& failure) {
      log_and_print(run, "\nERROR: %s\n", failure.what());
      aborted = true;
    }
    if (!end_of_run(run)) aborted = true;
    if (aborted) return kExitRunFailed;
    return run.item_failed ? kExitItemFailed : kExitSuccess;
  } catch (const ExitRequest& exit) {
    return exit.status;
  }
}

MainState& main_state(Run& run) { return run.main.get(); }

}  // namespace orvex
