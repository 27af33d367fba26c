// The steps of the run sequence that read and write dialogues and texts.
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress.h"
#include "core/stats.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "dialogues/d_parser.h"
#include "dialogues/dc.h"
#include "dialogues/dc_emit.h"
#include "dialogues/dlg.h"
#include "dialogues/dlg_state.h"
#include "driver/main_steps.h"
#include "resources/load.h"
#include "texts/tra.h"
#include "texts/translations.h"

namespace orvex::steps {

namespace {

// A --dout name is placed in the output directory unless it is absolute or
// explicitly relative to the current directory.
bool used_as_given(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  for (std::string_view prefix : {"./", ".\\", "../", "..\\"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// The D file name with its extension replaced by ".TRA". Only a dot in the
// final path component starts an extension: "./out/x" becomes "./out/x.TRA",
// not ".TRA".
std::string tra_name_of(const std::string& d_file) {
  size_t slash = d_file.find_last_of("/\\");
  size_t dot = d_file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return d_file + ".TRA";
  }
  return d_file.substr(0, dot) + ".TRA";
}

struct Conversion {
  std::string base;
  std::string extension;
  std::string source;
  Dialogue dialogue;
  std::string d_file;
  std::string tra_file;
};

void put(std::ostream& stream, const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void append_strings(Run& run) {
  const auto& strings = run.settings().strings_to_append;
  if (strings.empty()) return;
  LoadedGame& game = current_game(run);
  for (const std::string& text : strings) resolve_text(run, game, LocalString{text, "", text, ""});
}

void convert_dlg(Run& run) {
  const Settings& settings = run.settings();
  if (settings.dlg_inputs.empty()) return;
  LoadedGame& game = current_game(run);

  // Pass 1: every dialogue is read and named before any file is written.
  // A dialogue that runs out of memory fails alone (it is not converted, and
  // the others are); any other failure ends the run.
  std::vector<Conversion> conversions;
  size_t next_output_name = 0;
  for (const auto& [base, extension] : settings.dlg_inputs) {
    try {
      Resource resource;
      try {
        resource = load_resource(run, game, true, base, extension);
      } catch (const std::exception& failure) {
        log_and_print(run, "ERROR: problem loading [%s]: %s\n", base.c_str(),
                      failure_text(failure).c_str());
        throw;
      }
      Conversion conversion;
      conversion.base = base;
      conversion.extension = extension;
      conversion.source = resource.source;
      conversion.dialogue = read_dlg(run, base, resource.contents, resource.stored_size);
      if (next_output_name < settings.d_output_names.size()) {
        const std::string& name = settings.d_output_names[next_output_name++];
        conversion.d_file = used_as_given(name) ? name : settings.output_directory + "/" + name;
      } else {
        conversion.d_file = settings.output_directory + "/" + base + ".D";
      }
      conversion.tra_file = tra_name_of(conversion.d_file);
      conversions.push_back(std::move(conversion));
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem handling [%s]: %s\n", base.c_str(),
                    failure_text(failure).c_str());
      if (!dynamic_cast<const std::bad_alloc*>(&failure)) throw;
      run.item_failed = true;
    }
  }

  // Pass 2: one D file (and TRA file) per dialogue.
  Progress progress(run, "Converting", conversions.size());
  for (const Conversion& conversion : conversions) {
    progress.step(conversion.base + "." + conversion.extension);
    // The translation numbers a dialogue that fails takes back, as their
    // TRA lines went with its unfinished TRA file.
    const int32_t numbered = dlg_state(run).last_translation_number;
    try {
      auto d = open_for_writing(run, conversion.d_file, FileFormat::kText);
      std::unique_ptr<platform::OutputFile> tra;
      if (settings.coupled_tra) {
        log_and_print(run, "[%s] created as translation file\n", conversion.tra_file.c_str());
        tra = open_for_writing(run, conversion.tra_file, FileFormat::kText);
      }
      if (settings.d_header && settings.comments) {
        const std::string& program = run.arguments.empty() ? std::string() : run.arguments[0];
        // Paths may hold line breaks, which would end the comments early.
        auto one_line = [](const std::string& text) { return line_comment_text(text); };
        put(d->stream(),
            "// creator  : " + one_line(program) + " (version " + kVersion + ")\n" +
                "// argument : " + one_line(conversion.base + "." + conversion.extension) + "\n" +
                "// game     : " + one_line(game.game_directory) + "\n" +
                "// source   : " + one_line(conversion.source) + "\n" +
                "// dialog   : " + one_line(game.male_path) + "\n" +
                "// dialogF  : " + one_line(game.female_path) + "\n\n");
      }
      emit_d(run, conversion.dialogue, conversion.d_file, game.male, game.female_table(),
             d->stream(), tra ? &tra->stream() : nullptr, std::nullopt, reprint_actions);
      d->close();
      if (tra) tra->close();
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem creating [%s] from [%s]: %s\n", conversion.d_file.c_str(),
                    conversion.base.c_str(), failure_text(failure).c_str());
      // The files of an earlier conversion would look like this one's.
      remove_stale_output(run, conversion.d_file);
      if (settings.coupled_tra) remove_stale_output(run, conversion.tra_file);
      if (!dynamic_cast<const std::bad_alloc*>(&failure)) throw;
      run.item_failed = true;
      DlgState& state = dlg_state(run);
      std::erase_if(state.translation_numbers,
                    [&](const auto& entry) { return entry.second > numbered; });
      state.last_translation_number = numbered;
    }
  }
}

void load_translations(Run& run) {
  LoadedGame& game = current_game(run);
  // Texts parsed from here to the D compilation resolve against the game.
  set_resolution_target(run, &game);
  for (const std::string& file : run.settings().tra_inputs) {
    if (file_exists(run, file)) load_tra_file(run, file);
  }
  if (run.settings().test_translations) {
    report_existing_translations(run, run.text_output(), game);
  }
}

void parse_d(Run& run) {
  const auto& inputs = run.settings().d_inputs;
  if (inputs.empty()) return;
  try {
    LoadedGame& game = current_game(run);
    Progress progress(run, "Parsing", inputs.size());
    for (const std::string& file : inputs) {
      progress.step(file);
      load_d_file(run, game, file);
    }
  } catch (...) {
    reset_d_state(run);
    throw;
  }
}

void compile_d(Run& run) {
  set_resolution_target(run, nullptr);
  if (!has_pending_d_actions(run)) {
    reset_d_state(run);
    return;
  }
  const std::string& directory = run.settings().output_directory;
  try {
    compile_pending_d(run, current_game(run));
    check_processed_dialogue_names(run, directory);
    // The dialogues refer to the new strings: those are saved first.
    save_new_strings(run);
    write_processed_dialogues(run, directory, Backup::kYes, FileRole::kOutput);
  } catch (...) {
    reset_d_state(run);
    throw;
  }
  reset_d_state(run);
}

}  // namespace orvex::steps
