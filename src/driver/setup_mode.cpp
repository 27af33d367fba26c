// Setup mode and self-update.
#include "driver/setup_mode.h"

#include <exception>

#include "core/settings.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_regex.h"
#include "core/util_strings.h"
#include "driver/main_state.h"
#include "driver/main_steps.h"
#include "platform/executable.h"
#include "resources/load_state.h"

namespace orvex {

namespace {

// Copies more than this many seconds older than this executable are
// updated; a copy made a moment before it (unpacked from the same archive)
// is not.
constexpr double kUpdateAfterSeconds = 60.0;

const std::string& argument_zero(Run& run) {
  static const std::string kNone;
  return run.arguments.empty() ? kNone : run.arguments[0];
}

bool ends_with_case_insensitive(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && upper(text.substr(text.size() - suffix.size())) == upper(suffix);
}

}  // namespace

std::string executable_base(std::string_view program) {
  return split_extension(upper(final_component(program))).first;
}

std::vector<std::string> setup_tp2_candidates(std::string_view base) {
  std::vector<std::string> candidates = {std::string(base) + ".TP2"};
  // Empty pieces (a "-" at either end, or two in a row) name no mod: they
  // are skipped, so SETUP--MYMOD still finds MYMOD.TP2 rather than ".TP2".
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= base.size()) {
    size_t dash = base.find('-', start);
    if (dash == std::string_view::npos) dash = base.size();
    if (dash > start) pieces.push_back(base.substr(start, dash - start));
    start = dash + 1;
  }
  if (pieces.size() >= 2) candidates.push_back(std::string(pieces[1]) + ".TP2");
  return candidates;
}

std::optional<std::string> choose_setup_tp2(Run& run, std::string_view base) {
  for (const std::string& candidate : setup_tp2_candidates(base)) {
    if (file_exists(run, candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_native_executable(Run& run, const std::string& path) {
  auto info = run.fs.stat(path);
  if (!info || !info->is_regular) return false;
  try {
    auto file = run.fs.open_input(path);
    char head[platform::kExecutableSignatureSize];
    size_t got = 0;
    while (got < sizeof head) {
      size_t n = file->read(head + got, sizeof head - got);
      if (n == 0) break;
      got += n;
    }
    return platform::executable_signature_matches(std::string_view(head, got));
  } catch (const Failure&) {
    return false;
  }
}

std::optional<std::string> find_own_executable(Run& run) {
  const std::string& program = argument_zero(run);
  std::vector<std::string> candidates;
  if (!program.empty()) {
    candidates.push_back(program);
    std::string_view suffix = platform::executable_suffix();
    if (!suffix.empty() && !ends_with_case_insensitive(program, suffix)) {
      candidates.push_back(program + std::string(suffix));
    }
  }
  if (auto own = platform::own_executable_path()) candidates.push_back(*own);
  for (const std::string& candidate : candidates) {
    if (is_native_executable(run, candidate)) return candidate;
  }
  return std::nullopt;
}

void self_update(Run& run) {
  auto self = find_own_executable(run);
  auto self_info = self ? run.fs.stat(*self) : std::nullopt;
  if (!self_info) {
    // Without its own file the program has nothing to copy; writing
    // whatever argument 0 happens to name over installers would break them.
    log_or_print(run, "[%s] is not found as an executable: other Setup files are not updated\n",
                 argument_zero(run).c_str());
    return;
  }
  // The file actually read: argument 0 itself unless it lacked the suffix.
  const double this_time = self_info->modification_time;
  log_or_print(run, "[%s] this file time = %g\n", self->c_str(), this_time);

  std::vector<std::string> entries;
  try {
    entries = run.fs.list_directory(".");
  } catch (const Failure&) {
    return;  // a directory that cannot be read has nothing to update
  }
  const Regex installer_name("setup-.*exe", Regex::kCaseInsensitive);
  std::optional<std::string> contents;
  int updated = 0;
  for (const std::string& entry : entries) {
    if (!installer_name.match_prefix(entry)) continue;
    auto info = run.fs.stat(entry);
    if (!info) continue;  // gone since the listing
    log_or_print(run, "[%s] file time = %g\n", entry.c_str(), info->modification_time);
    if (this_time - info->modification_time <= kUpdateAfterSeconds) continue;
    // The name alone also matches SETUP-EXECUTIONER.TP2 or a renamed
    // readme: only an executable of this system is an installer copy.
    if (!is_native_executable(run, entry)) {
      log_or_print(run, "[%s] is not an executable of this system: left alone\n", entry.c_str());
      continue;
    }
    if (run.fs.same_file(entry, *self)) continue;  // another name of this very file
    try {
      if (!contents) contents = load_file(run, *self);
      auto out = open_for_writing(run, entry, FileFormat::kBinary, Backup::kYes,
                                  FileRole::kGameFile);
      write_exactly(contents->size(), out->stream(), contents->data(), entry);
      out->close();
      run.fs.set_times(entry, this_time, this_time);
      log_or_print(run, "\tUpdated [%s]\n", entry.c_str());
      ++updated;
    } catch (const std::exception& failure) {
      log_and_print(run, "WARNING: could not update [%s]: %s\n", entry.c_str(),
                    failure_text(failure).c_str());
    }
  }
  if (updated > 0) {
    log_and_print(run, "(Updated %d other Setup files to this version of Orvex)\n", updated);
  }
}

namespace steps {

void setup_mode(Run& run) {
  const std::string base = executable_base(argument_zero(run));
  main_state(run).pause_at_exit = true;

  // Relative names: the string tables of the current directory (the game's,
  // where an installer runs) are read and, when changed, written back.
  Settings& settings = run.settings();
  settings.output_dialog_tlk = "dialog.tlk";
  settings.output_dialogf_tlk = "dialogf.tlk";
  LoadState& load = load_state(run);
  load.input_dialog_tlk = "dialog.tlk";
  load.input_dialogf_tlk = "dialogf.tlk";

  open_log(run, base + ".DEBUG");
  self_update(run);

  if (auto tp2 = choose_setup_tp2(run, base)) {
    settings.tp2_inputs.insert(settings.tp2_inputs.begin(), *tp2);
  }
  if (settings.tp2_inputs.empty()) {
    log_and_print(run,
                  "\n\n** ERROR ** [%s] not found.\nMake sure that you have unpacked the archive "
                  "correctly and\nthat you are not trying to run this file from inside an "
                  "archive.",
                  (base + ".TP2").c_str());
  }
}

}  // namespace steps

}  // namespace orvex
