// The steps of the run sequence that compile and print scripts.
#include <exception>
#include <string>

#include "core/progress.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "driver/main_steps.h"
#include "platform/text_file.h"
#include "resources/load.h"
#include "resources/resource_names.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"
#include "scripts/bcs_printer.h"
#include "scripts/bcsparser.h"

namespace orvex::steps {

namespace {

// A failure of print_script_text, told apart from the failures of reading
// and parsing the input.
struct PrintFailure {
  std::string message;
};

// `output` is set once the output file is opened: a failure after that
// leaves no file of an earlier run under its name.
void print_script(Run& run, LoadedGame& game, const std::string& file, std::string& output) {
  const bool from_file = file_exists(run, file);
  std::string contents;
  if (from_file) {
    contents = load_file(run, file);
  } else {
    auto [base, extension] = split_extension(upper(file));
    contents = load_resource(run, game, true, base, extension).contents;
  }
  const bool baf = upper(split_extension(file).second) == "BAF";
  Script script = baf ? orvex::compile_baf(run, game, std::move(contents), file)
                      : read_bcs(run, std::move(contents), file);
  std::string base = split_extension(final_component(file)).first;
  const std::string target = run.settings().output_directory + "/" + base + ".BAF";
  // Source printed into its own directory: the output is the source file
  // (names are found in any case), whose comments and layout the printed
  // text would replace (and which a failed print would remove).
  if (baf && from_file && run.fs.same_file(target, file)) {
    throw Failure("[" + target + "] is the source file itself; it is left as it is");
  }
  auto out = open_for_writing(run, target, FileFormat::kText, Backup::kNo);
  output = target;
  try {
    print_script_text(run, game, out->stream(), script, run.settings().comments);
  } catch (const std::exception& failure) {
    throw PrintFailure{failure_text(failure)};
  }
  out->close();
}

}  // namespace

void compile_baf(Run& run) {
  const auto& inputs = run.settings().baf_inputs;
  if (inputs.empty()) return;
  LoadedGame& game = current_game(run);
  Progress progress(run, "Compiling", inputs.size());
  for (const std::string& file : inputs) {
    progress.step(file);
    try {
      Script script = orvex::compile_baf(run, game, platform::text_input(run.fs.read_file(file)),
                                         file);
      const std::string name = split_extension(final_component(file)).first + ".bcs";
      check_resource_file_name(name);
      // The script may refer to new strings: they are saved first. Each
      // script is written before the next is compiled, as it always was.
      save_new_strings(run);
      auto out = open_for_writing(run, run.settings().output_directory + "/" + name,
                                  FileFormat::kBinary, Backup::kNo, FileRole::kOutput);
      write_bcs(game, out->stream(), script);
      out->close();
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem loading [%s]: %s\n", file.c_str(),
                    failure_text(failure).c_str());
      throw;
    }
  }
}

void print_scripts(Run& run) {
  const auto& inputs = run.settings().script_inputs;
  if (inputs.empty()) return;
  LoadedGame& game = current_game(run);
  Progress progress(run, "Printing", inputs.size());
  for (const std::string& file : inputs) {
    progress.step(file);
    const std::string name = split_extension(file).first;
    std::string output;
    try {
      print_script(run, game, file, output);
      continue;
    } catch (const PrintFailure& failure) {
      log_and_print(run, "ERROR: problem printing script [%s]: %s\n", name.c_str(),
                    failure.message.c_str());
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem handling [%s]: %s\n", name.c_str(),
                    failure_text(failure).c_str());
    }
    run.item_failed = true;
    if (!output.empty()) remove_stale_output(run, output, file);
  }
}

}  // namespace orvex::steps
