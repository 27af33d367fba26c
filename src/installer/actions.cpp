// The action runner.
//
// Decisions of this component:
// - Names from the mod that the runner writes (MKDIR directories, EXTEND
//   targets) are paths inside the game folder: checked_game_path refuses
//   absolute names, drives and "..", and an EXTEND target must be a plain
//   resource name (no separator), so that "override/" + target stays in the
//   override folder. The refusal fails the component before anything is
//   written.
// - COMPILE of a directory compiles its .BAF and .D entries only; any other
//   entry (a readme, a TRA file kept beside the sources, an editor's backup)
//   is skipped with a line in the log. The entries are taken in the order of
//   their upper-cased names, the order the Windows file systems mods are made
//   on list them in, so a component compiles the same way everywhere. A file
//   named on its own is compiled whatever its extension (BAF, else D).
// - ACTION_IF blocks are run with an explicit stack, not by recursion, so the
//   deepest nesting the parser accepts takes no more machine stack than one
//   level.
#include "installer/actions.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/arch.h"
#include "core/util_backup.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "installer/copy.h"
#include "installer/game_files.h"
#include "installer/install.h"
#include "installer/install_log.h"
#include "installer/kit.h"
#include "installer/patch.h"
#include "installer/twoda.h"
#include "installer/uninstall.h"
#include "installer/var.h"
#include "resources/resource_names.h"
#include "resources/tlk.h"
#include "scripts/bcs.h"
#include "texts/translations.h"

namespace orvex {

namespace {

namespace action = tp2::action;
namespace flag = tp2::flag;
using tp2::Boxed;
using tp2::CopySpec;
using tp2::KitSpec;
using tp2::Overloaded;

// A copy of the top translation table for as long as it lives: popped again
// however the scope is left, so that a failed compile leaves the stack as it
// found it.
class TranslationScope {
 public:
  explicit TranslationScope(Run& run) : run_(run) { push_copy_of_translations(run_); }
  ~TranslationScope() { pop_translations(run_); }
  TranslationScope(const TranslationScope&) = delete;
  TranslationScope& operator=(const TranslationScope&) = delete;

 private:
  Run& run_;
};

// The game as the target of text resolution while it lives.
class ResolutionScope {
 public:
  ResolutionScope(Run& run, LoadedGame& game) : run_(run), previous_(resolution_target(run)) {
    set_resolution_target(run_, &game);
  }
  ~ResolutionScope() { set_resolution_target(run_, previous_); }
  ResolutionScope(const ResolutionScope&) = delete;
  ResolutionScope& operator=(const ResolutionScope&) = delete;

 private:
  Run& run_;
  LoadedGame* previous_;
};

// Every "%s" of the path replaced by the directory.
std::string with_directory(std::string path, const std::string& directory) {
  for (size_t at = path.find("%s"); at != std::string::npos; at = path.find("%s", at)) {
    path.replace(at, 2, directory);
    at += directory.size();
  }
  return path;
}

// A USING or AUTO_TRA path for the chosen language (as written without one).
std::string language_path(const ActionContext& context, const std::string& path) {
  return context.language ? with_directory(path, context.language->directory) : path;
}

void load_using_files(ActionContext& context, const std::vector<std::string>& tra_files) {
  for (const std::string& file : tra_files) context.host.load_tra(language_path(context, file));
}

std::string display(Run& run, ActionContext& context, const TextRef& text) {
  return text_to_display(run, context.game, text);
}

// --- COMPILE ---------------------------------------------------------------------

bool is_baf(const std::string& file) {
  return upper(split_extension(final_component(file)).second) == "BAF";
}

void compile_one(Run& run, ActionContext& context, const std::string& file) {
  TranslationScope translations(run);
  const std::string base = split_extension(final_component(file)).first;
  for (const tp2::Flag& flag : context.tp2.flags) {
    if (const auto* auto_tra = std::get_if<flag::AutoTra>(&flag)) {
      context.host.load_tra(language_path(context, auto_tra->path) + "/" + base + ".TRA");
    }
  }
  ResolutionScope resolution(run, context.game);
  if (is_baf(file)) {
    context.host.compile_baf_file(context.game, file);
  } else {
    context.host.load_d(context.game, file);
  }
}

// The entries of a directory that COMPILE compiles, in upper-cased name order.
std::vector<std::string> compilable_entries(Run& run, const std::string& directory) {
  std::vector<std::string> names;
  try {
    // The listing is kept for the path rules: each source is then examined
    // and read without a look-up of its own name first.
    names = run.fs.list_directory(directory, /*keep_listing=*/true);
  } catch (const Failure&) {
    // An unreadable folder has nothing to compile, as for list_directory.
  }
  std::vector<std::pair<std::string, std::string>> sorted;  // (upper-cased, as listed)
  for (std::string& name : names) sorted.emplace_back(upper(name), std::move(name));
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> files;
  const bool has_separator =
      !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
  for (const auto& [key, name] : sorted) {
    const std::string path = has_separator ? directory + name : directory + "/" + name;
    if (name == "." || name == ".." || is_directory(run, path)) continue;
    const std::string extension = upper(split_extension(name).second);
    if (extension == "BAF" || extension == "D") {
      files.push_back(path);
    } else {
      log_or_print(run, "Skipping [%s]: not a .D or .BAF file\n", path.c_str());
    }
  }
  return files;
}

// Saves what the scripts compiled from `files` will replace in override/
// (the copies and list lines, one barrier for all), so that writing them
// needs no barrier of its own before each one. A name the compiler refuses
// is left to it, to be reported with its file.
void back_up_scripts(Run& run, const std::vector<std::string>& files) {
  {
    DeferredSyncs deferred(run);
    for (const std::string& file : files) {
      if (!is_baf(file)) continue;
      const std::string name = split_extension(final_component(file)).first + ".bcs";
      try {
        check_resource_file_name(name);
      } catch (const Failure&) {
        continue;
      }
      try {
        backup_if_needed(run, "override/" + name);
      } catch (const std::exception& failure) {
        log_and_print(run, "ERROR: error compiling [%s]: %s\n", file.c_str(),
                      failure_text(failure).c_str());
        throw;
      }
    }
  }
  run.fs.complete_deferred_syncs();
}

void compile(Run& run, ActionContext& context, const action::Compile& action) {
  const int count = static_cast<int>(action.files.size());
  log_and_print(run, "Compiling %d dialogues/scripts ...\n", count);
  TranslationScope translations(run);
  load_using_files(context, action.tra_files);
  for (const std::string& name : action.files) {
    const std::vector<std::string> files =
        is_directory(run, name) ? compilable_entries(run, name) : std::vector<std::string>{name};
    back_up_scripts(run, files);
    // Every script is saved already: their own syncs wait for the next
    // barrier (the dialogues' copies, or whatever comes first), which every
    // file written before the component is recorded reaches.
    DeferredSyncs deferred(run);
    for (const std::string& file : files) compile_one(run, context, file);
  }
  log_and_print(run, "Processing %d dialogues/scripts ...\n", count);
  context.host.process_d(context.game, "override");
}

// --- Files -------------------------------------------------------------------------

void make_directories(Run& run, const action::Mkdir& action) {
  log_and_print(run, "Creating %d directories\n", static_cast<int>(action.directories.size()));
  for (const std::string& directory : action.directories) {
    checked_game_path(directory);
    try {
      run.fs.make_directory(directory, 0777);
    } catch (const Failure&) {
      // It exists already, or its parent does not: nothing to do, as for
      // every directory that cannot be made.
    }
  }
}

void require_file(Run& run, ActionContext& context, const action::RequireFile& action) {
  log_and_print(run, "Checking for required files ...\n");
  const int64_t size = file_size(run, action.file);
  if (size > 0) {
    log_or_print(run, "[%s] %lld bytes", action.file.c_str(), static_cast<long long>(size));
    return;
  }
  log_and_print(run, "[%s] not found\n", action.file.c_str());
  log_and_print(run, "\n%s\n", display(run, context, action.message).c_str());
  throw Failure(action.file);
}

void forbid_file(Run& run, ActionContext& context, const action::ForbidFile& action) {
  log_and_print(run, "Checking for forbidden files ...\n");
  const int64_t size = file_size(run, action.file);
  if (size <= 0) {
    log_or_print(run, "[%s] not found (as desired)\n", action.file.c_str());
    return;
  }
  log_and_print(run, "[%s] found: %lld bytes\n", action.file.c_str(), static_cast<long long>(size));
  log_and_print(run, "\n%s\n", display(run, context, action.message).c_str());
  throw Failure(action.file);
}

// --- EXTEND_TOP, EXTEND_BOTTOM ---------------------------------------------------

template <class Tag>
void extend(Run& run, ActionContext& context, const action::Extend<Tag>& action, bool at_top) {
  log_and_print(run, "Extending game scripts ...\n");
  std::vector<std::string> targets;
  if (action.is_regexp) targets = matching_resource_names(run, context.game, action.target);
  if (targets.empty()) targets.push_back(action.target);
  for (const std::string& target : targets) {
    try {
      check_resource_file_name(target);
    } catch (const Failure& failure) {
      throw Failure("cannot extend [" + target + "]: " + failure.what());
    }
  }

  TranslationScope translations(run);
  load_using_files(context, action.tra_files);
  std::string source = load_file(run, action.source);
  try {
    apply_patches(run, context.game, source, action.patches);
  } catch (...) {
    log_and_print(run, "ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n",
                  action.target.c_str(), action.source.c_str());
    throw;
  }
  Script added;
  {
    ResolutionScope resolution(run, context.game);
    added = context.host.parse_script(context.game, action.source, std::move(source));
  }
  for (const std::string& target : targets) {
    // An allowed-missing script reads as empty contents: it has no blocks
    // yet, and the extension becomes the whole script.
    std::string contents = read_game_resource(run, context.game, target).contents;
    Script old;
    if (!contents.empty()) {
      old = context.host.parse_script(context.game, target, std::move(contents));
    }
    Script script;
    script.reserve(old.size() + added.size());
    const Script& first = at_top ? added : old;
    const Script& second = at_top ? old : added;
    script.insert(script.end(), first.begin(), first.end());
    script.insert(script.end(), second.begin(), second.end());
    std::string bytes;
    write_bcs(context.game, bytes, script);
    write_game_file(run, "override/" + target, bytes, Backup::kYes);
    log_or_print(run, "Extended script [%s] with [%s]\n", target.c_str(), action.source.c_str());
  }
}

// --- Commands ------------------------------------------------------------------------

void queue_end_of_run_command(Run& run, const std::string& command) {
  std::string rewritten = view_command(command);
  auto& commands = run.util.end_of_run_commands;
  if (std::find(commands.begin(), commands.end(), rewritten) == commands.end()) {
    commands.insert(commands.begin(), std::move(rewritten));
  }
}

// --- STRING_SET ----------------------------------------------------------------------

// The strrefs whose male text is exactly `text`, newest first. The index is
// exact only while no entry has been replaced since it was built; after a
// replacement the table is scanned, so that a text set by an earlier
// STRING_SET is found too.
std::vector<int32_t> strrefs_with_text(const LoadedGame& game, const std::string& text) {
  std::vector<int32_t> found;
  if (game.text_index.stale) {
    for (size_t i = game.male.size(); i-- > 0;) {
      if (game.male[i].text == text) found.push_back(static_cast<int32_t>(i));
    }
    return found;
  }
  for (int32_t strref : candidates(game.text_index, text)) {
    if (strref >= 0 && static_cast<size_t>(strref) < game.male.size() &&
        game.male[static_cast<size_t>(strref)].text == text) {
      found.push_back(strref);
    }
  }
  return found;
}

// The local string of a STRING_SET text, translations followed through the
// top table.
LocalString string_set_text(Run& run, const TextRef& text) {
  std::unordered_set<int32_t> seen;
  const TextRef* current = &text;
  for (;;) {
    if (const auto* local = std::get_if<LocalString>(current)) return *local;
    if (std::holds_alternative<TextStrref>(*current)) {
      throw Failure("SET_STRING does not allow #strrefs");
    }
    if (std::holds_alternative<TextForced>(*current)) {
      throw Failure("SET_STRING does not allow forced !strrefs");
    }
    const int32_t number = std::get<TextTranslation>(*current).number;
    if (!seen.insert(number).second) {
      log_and_print(run, "ERROR: Translation @%d refers to itself\n", number);
      throw Failure(format("translation @%d refers to itself", number));
    }
    current = find_translation(run, number);
    if (!current) {
      log_and_print(run, "ERROR: No translation provided for @%d\n", number);
      throw NotFound(format("no translation provided for @%d", number));
    }
  }
}

void string_set(Run& run, ActionContext& context, const action::StringSet& action) {
  std::vector<int32_t> strrefs;
  if (std::optional<int32_t> number = parse_integer(action.key)) {
    strrefs.push_back(*number);
  } else {
    strrefs = strrefs_with_text(context.game, action.key);
  }
  if (strrefs.empty()) {
    log_and_print(run, "ERROR: Cannot find string [%s]\n", action.key.c_str());
    throw Failure("ERROR: STRING_SET");
  }
  for (int32_t strref : strrefs) {
    log_and_print(run, "Changing string #%d\n", strref);
    auto [male, female] = entries_for_new_text(string_set_text(run, action.text));
    // The component being installed keeps the old entry through the game's
    // before_entry_change hook, which set_string calls.
    set_string(run, context.game, strref, male, female);
  }
}

// --- UNINSTALL -----------------------------------------------------------------------

void uninstall(Run& run, ActionContext& context, const action::Uninstall& action) {
  if (!is_installed(run, action.tp2_file, action.component)) {
    log_or_print(run, "%s component #%d not present, good.\n", action.tp2_file.c_str(),
                 action.component);
    return;
  }
  if (!uninstall_component(run, context.game, context.host, action.tp2_file, action.component,
                           false)) {
    throw Failure(format("unable to uninstall %s component #%d", action.tp2_file.c_str(),
                         action.component));
  }
}

// The actions of an ACTION_IF that its condition chooses.
const std::vector<tp2::Action>& chosen_branch(Run& run, ActionContext& context,
                                         const action::ActionIf& action) {
  const bool holds = eval_condition(run, context.game, action.condition);
  log_or_print(run, "IF evaluates to %s\n", holds ? "true" : "false");
  return holds ? action.then_actions : action.else_actions;
}

// Carries out one action other than ACTION_IF.
void run_simple_action(Run& run, ActionContext& context, const tp2::Action& action) {
  std::visit(
      Overloaded{
          [&](const CopySpec& a) { copy_action(run, context, a); },
          [&](const action::CopyRandom& a) { copy_random_action(run, context, a); },
          [&](const action::RandomSeed& a) { random_seed(run, a.seed); },
          [&](const action::Compile& a) { compile(run, context, a); },
          [&](const action::Mkdir& a) { make_directories(run, a); },
          [&](const action::RequireFile& a) { require_file(run, context, a); },
          [&](const action::ForbidFile& a) { forbid_file(run, context, a); },
          [&](const action::Append& a) { append_action(run, context, a); },
          [&](const action::AppendCol& a) { append_col_action(run, context, a); },
          [&](const action::ExtendTop& a) { extend(run, context, a, true); },
          [&](const action::ExtendBottom& a) { extend(run, context, a, false); },
          [&](const action::AtExit& a) { queue_end_of_run_command(run, a.command); },
          [&](const action::AtInteractiveExit& a) {
            if (context.interactive) queue_end_of_run_command(run, a.command);
          },
          [&](const action::AtUninstall&) {},
          [&](const action::AtInteractiveUninstall&) {},
          [&](const Boxed<KitSpec>& a) { add_kit(run, context, *a); },
          [&](const action::AddMusic& a) { add_music(run, context, a); },
          [&](const action::StringSet& a) { string_set(run, context, a); },
          [&](const action::Fail& a) {
            const std::string text = display(run, context, a.message);
            log_and_print(run, "FAILURE:\n%s\n", text.c_str());
            throw Failure(text);
          },
          [&](const action::Print& a) {
            log_and_print(run, "\n%s\n",
                          substitute_all(run, display(run, context, a.message)).c_str());
          },
          [&](const action::ActionIf&) {},  // run_actions takes these
          [&](const action::Uninstall& a) { uninstall(run, context, a); },
      },
      action.kind);
}

}  // namespace

void run_action(Run& run, ActionContext& context, const tp2::Action& action) {
  if (const auto* action_if = std::get_if<action::ActionIf>(&action.kind)) {
    run_actions(run, context, chosen_branch(run, context, *action_if));
    return;
  }
  run_simple_action(run, context, action);
}

void run_actions(Run& run, ActionContext& context, const std::vector<tp2::Action>& actions) {
  // The lists being run, innermost last, each with the position of its next
  // action.
  std::vector<std::pair<const std::vector<tp2::Action>*, size_t>> lists{{&actions, 0}};
  while (!lists.empty()) {
    auto& [list, next] = lists.back();
    if (next == list->size()) {
      lists.pop_back();
      continue;
    }
    const tp2::Action& action = (*list)[next++];
    if (const auto* action_if = std::get_if<action::ActionIf>(&action.kind)) {
      lists.emplace_back(&chosen_branch(run, context, *action_if), 0);
    } else {
      run_simple_action(run, context, action);
    }
  }
}

}  // namespace orvex
