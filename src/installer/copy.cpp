// Copying files into the game.
#include "installer/copy.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

#include "core/arch.h"
#include "core/util_backup.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "installer/game_files.h"
#include "installer/installer_state.h"
#include "installer/patch.h"
#include "installer/var.h"

namespace orvex {

namespace {

using namespace tp2;

// The directory part of a path, "." when it has none.
std::string directory_part(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) {
    return directory + name;
  }
  return directory + "/" + name;
}

// The platform glob; its own failures (a path too long) fail the copy
// instead of ending the program, so that the component is rolled back.
void glob_pattern(Run& run, const std::string& pattern, std::deque<FilePair>& expanded,
                  const std::string& destination) {
  log_only(run, "Calling Arch.glob: %s\n", pattern.c_str());
  try {
    glob(run, pattern, [&](const std::string& found) {
      log_only(run, "Callback from Arch.glob: %s\n", found.c_str());
      expanded.push_front(FilePair{found, destination});
    });
  } catch (const ExitRequest&) {
    throw Failure("GLOB ~" + pattern + "~ failed: a path it met is too long");
  }
  log_only(run, "Arch.glob returned.\n");
}

std::deque<FilePair> expand_pairs(Run& run, ActionContext& context, const CopySpec& copy) {
  std::deque<FilePair> expanded;
  for (const FilePair& pair : copy.file_pairs) {
    if (copy.kind == CopyKind::kCopyGlob) {
      glob_pattern(run, pair.source, expanded, pair.destination);
    } else if (copy.kind == CopyKind::kCopyExistingRegexp) {
      // matching_resource_names gives the last match first: pushed in front
      // one after the other, they come out last match first as well.
      std::vector<std::string> names = matching_resource_names(run, context.game, pair.source);
      if (names.empty()) expanded.push_front(pair);
      for (auto name = names.rbegin(); name != names.rend(); ++name) {
        expanded.push_front(FilePair{*name, join(pair.destination, *name)});
      }
    } else {
      expanded.push_back(pair);
    }
  }
  return expanded;
}

// The files one copy action writes, gathered so that they share their syncs
// instead of paying a round of them each. A file is backed up when it is
// queued (its messages come where they always did), with the syncs of its
// saved copy and of its uninstall list line deferred. flush() makes those
// durable in one barrier (the copies, then the list), and only then writes
// the queued files; their own syncs wait for the next barrier: the next
// flush, the journal's next line, the end of the component or the commit,
// each of which syncs what was deferred before it. A crash before that
// leaves an installation without its commit, which the next run restores
// from the copies, durable since the first barrier.
//
// Nothing of the game may see a queued file as missing or old: a file is
// flushed before a source of the same name is read, and a copy whose
// patches read files of their own (REPLACE_BCS_BLOCK) writes each file at
// once. When the action fails, what was queued before the failure is still
// written (as without the batch), and the component is rolled back from the
// list.
class WriteBatch {
 public:
  explicit WriteBatch(Run& run) : run_(run) {}
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  void write(const std::string& source, const std::string& target, std::string contents,
             Backup backup) {
    // A file of the same base name is written first: the backup must find
    // it on the disk (another spelling of it, or the name of another file
    // whose copy would take the same name).
    flush_if_pending(target);
    try {
      checked_game_path(target);
      if (backup == Backup::kYes) {
        DeferredSyncs deferred(run_);
        backup_if_needed(run_, target);
      }
    } catch (const std::exception&) {
      cannot_write(source, target);
      throw;
    }
    std::string key = upper(final_component(target));
    bytes_ += contents.size();
    pending_.push_back(Pending{source, target, std::move(key), std::move(contents)});
    if (pending_.size() >= kMaxFiles || bytes_ >= kMaxBytes) flush();
  }

  // Before `name` is read: a queued file of that base name is written first.
  void flush_if_pending(const std::string& name) {
    if (pending_.empty()) return;
    std::string key = upper(final_component(name));
    for (const Pending& pending : pending_) {
      if (pending.key == key) {
        flush();
        return;
      }
    }
  }

  void flush() {
    if (pending_.empty()) return;
    std::vector<Pending> batch = std::move(pending_);
    pending_.clear();
    bytes_ = 0;
    // The copies and list lines reach the disk before any file they save is
    // replaced.
    run_.fs.complete_deferred_syncs();
    DeferredSyncs deferred(run_);
    for (const Pending& pending : batch) {
      try {
        write_game_file(run_, pending.target, pending.contents, Backup::kNo);
      } catch (const std::exception&) {
        cannot_write(pending.source, pending.target);
        throw;
      }
    }
  }

  // After a failure of the action: what was queued before it is written,
  // as it would have been without the batch, so that the rollback finds
  // the same files. A failure here adds nothing to the first one.
  void flush_after_failure() {
    try {
      flush();
    } catch (...) {
      pending_.clear();
    }
  }

 private:
  // Bounds of what waits in memory; a flush each time costs one barrier.
  static constexpr size_t kMaxFiles = 512;
  static constexpr size_t kMaxBytes = size_t{32} << 20;
  struct Pending {
    std::string source;
    std::string target;
    std::string key;  // upper-cased base name
    std::string contents;
  };
  void cannot_write(const std::string& source, const std::string& target) {
    log_and_print(run_, "ERROR: COPY ~%s~ ~%s~ FAILED: cannot open target\n", source.c_str(),
                  target.c_str());
  }
  Run& run_;
  std::vector<Pending> pending_;
  size_t bytes_ = 0;
};

// Whether a patch list reads files besides the contents it patches.
bool reads_other_files(const std::vector<Patch>& patches) {
  for (const Patch& patch : patches) {
    if (std::holds_alternative<patch::ReplaceBcsBlock>(patch.kind)) return true;
    if (auto* loop = std::get_if<patch::While>(&patch.kind)) {
      if (reads_other_files(loop->body)) return true;
    }
  }
  return false;
}

bool contains(const std::string& contents, const std::string& text) {
  return contents.find(text) != std::string::npos;
}

// Whether the copy goes ahead; the first condition that fails says why.
bool conditions_pass(Run& run, const CopySpec& copy, const std::string& contents,
                     const std::string& source, const std::string& destination) {
  const char* s = source.c_str();
  const char* d = destination.c_str();
  for (const CopyCondition& condition : copy.conditions) {
    bool pass = std::visit(
        Overloaded{
            [&](const IfContains& c) {
              if (contains(contents, c.text)) return true;
              log_only(run, "Not copying [%s] to [%s] because it does NOT contain [%s]\n", s, d,
                       c.text.c_str());
              return false;
            },
            [&](const UnlessContains& c) {
              if (!contains(contents, c.text)) return true;
              log_only(run, "Not copying [%s] to [%s] because it DOES contain [%s]\n", s, d,
                       c.text.c_str());
              return false;
            },
            [&](const IfSizeIs& c) {
              if (contents.size() == static_cast<size_t>(c.size) && c.size >= 0) return true;
              log_only(run, "Not copying [%s] to [%s] because size is %lld, NOT %d\n", s, d,
                       static_cast<long long>(contents.size()), c.size);
              return false;
            },
            [&](const IfEval& c) {
              int32_t value = eval_expr(run, c.value);
              if (value != 0) return true;
              log_only(run, "Not copying [%s] to [%s] because condition evaluates to %ld\n", s, d,
                       static_cast<long>(value));
              return false;
            },
        },
        condition);
    if (!pass) return false;
  }
  return true;
}

// Both passes of the patches, on one budget; a failure names the copy.
void patch_contents(Run& run, LoadedGame& game, std::string& contents,
                    const std::vector<Patch>& patches, const std::string& source,
                    const std::string& destination, const char* keyword) {
  try {
    PatchBudget budget(contents.size());
    for (const Patch& patch : patches) apply_patch(run, game, contents, patch, budget);
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: [%s] -> [%s] Patching Failed (%s) (%s)\n", source.c_str(),
                  destination.c_str(), keyword, failure_text(failure).c_str());
    throw;
  }
}

void read_passes(Run& run, LoadedGame& game, const std::string& contents,
                 const std::vector<Patch>& patches, const std::string& source,
                 const std::string& destination, const char* keyword) {
  try {
    for (const Patch& patch : patches) read_pass(run, game, contents, patch);
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: [%s] -> [%s] Patching Failed (%s) (%s)\n", source.c_str(),
                  destination.c_str(), keyword, failure_text(failure).c_str());
    throw;
  }
}

void write_target(Run& run, const std::string& source, const std::string& target,
                  const std::string& contents, Backup backup) {
  try {
    write_game_file(run, target, contents, backup);
  } catch (const std::exception&) {
    log_and_print(run, "ERROR: COPY ~%s~ ~%s~ FAILED: cannot open target\n", source.c_str(),
                  target.c_str());
    throw;
  }
}

void copy_one_file(Run& run, ActionContext& context, const CopySpec& copy, WriteBatch& batch,
                   const std::string& source, const std::string& written_destination) {
  set_variable(run, "SOURCE_DIRECTORY", directory_part(source));
  std::string destination = substitute_variables(run, written_destination);
  batch.flush_if_pending(source);
  std::string contents = copies_from_game(copy)
                             ? read_game_resource(run, context.game, source).contents
                             : load_file(run, source);
  read_passes(run, context.game, contents, copy.patches, source, destination, "COPY");
  if (!conditions_pass(run, copy, contents, source, destination)) return;
  patch_contents(run, context.game, contents, copy.patches, source, destination, "COPY");
  std::string target =
      is_directory(run, destination) ? join(destination, final_component(source)) : destination;
  if (reads_other_files(copy.patches)) {
    batch.flush();
    write_target(run, source, target, contents, copy.backup);
  } else {
    batch.write(source, target, std::move(contents), copy.backup);
  }
  if (copy.backup == Backup::kYes) {
    log_only(run, "Copied [%s] to [%s]\n", source.c_str(), target.c_str());
  } else {
    log_only(run, "Copied [%s] to [%s] (NO BACKUP MADE!)\n", source.c_str(), target.c_str());
  }
}

// The entries of a directory that are not directories, in byte order.
std::vector<std::string> plain_entries(Run& run, const std::string& directory) {
  std::vector<std::string> names;
  for (std::string& name : list_directory(run, directory)) {
    if (name == "." || name == "..") continue;
    if (is_directory(run, join(directory, name))) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fair coin flip from the run's generator.
bool coin_flip(Run& run) { return (installer_state(run).random() >> 31) != 0; }

// A stable merge sort whose comparison is a coin flip.
void random_merge_sort(Run& run, std::vector<std::string>& items) {
  if (items.size() < 2) return;
  auto middle = items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2);
  std::vector<std::string> left(items.begin(), middle);
  std::vector<std::string> right(middle, items.end());
  random_merge_sort(run, left);
  random_merge_sort(run, right);
  size_t l = 0;
  size_t r = 0;
  size_t out = 0;
  while (l < left.size() && r < right.size()) {
    // "Not greater" keeps the left element first, as a stable sort does.
    items[out++] = coin_flip(run) ? std::move(right[r++]) : std::move(left[l++]);
  }
  while (l < left.size()) items[out++] = std::move(left[l++]);
  while (r < right.size()) items[out++] = std::move(right[r++]);
}

}  // namespace

void copy_action(Run& run, ActionContext& context, const CopySpec& copy) {
  log_and_print(run, "Copying %d file(s) ...\n", static_cast<int>(copy.file_pairs.size()));
  WriteBatch batch(run);
  try {
    for (const FilePair& pair : expand_pairs(run, context, copy)) {
      if (copy.kind == CopyKind::kCopy || copy.kind == CopyKind::kCopyGlob) {
        if (is_directory(run, pair.source)) {
          // A queued file could be a directory's entry listed below.
          batch.flush();
          for (const std::string& entry : plain_entries(run, pair.source)) {
            copy_one_file(run, context, copy, batch, join(pair.source, entry),
                          join(pair.destination, entry));
          }
          continue;
        }
      }
      copy_one_file(run, context, copy, batch, pair.source, pair.destination);
    }
  } catch (...) {
    batch.flush_after_failure();
    throw;
  }
  batch.flush();
}

void copy_random_action(Run& run, ActionContext& context, const action::CopyRandom& copy) {
  log_and_print(run, "Randomizing %d file(s) ...\n", static_cast<int>(copy.files.size()));
  std::vector<std::string> contents;
  contents.reserve(copy.files.size());
  for (const std::string& file : copy.files) {
    contents.push_back(read_game_resource(run, context.game, file).contents);
  }
  std::vector<std::string> targets;
  targets.reserve(copy.files.size());
  for (const std::string& file : copy.files) targets.push_back("override/" + file);
  random_merge_sort(run, targets);
  for (size_t i = 0; i < copy.files.size(); ++i) {
    const std::string& source = copy.files[i];
    const std::string& target = targets[i];
    read_passes(run, context.game, contents[i], copy.patches, source, target, "COPY_RANDOM");
    patch_contents(run, context.game, contents[i], copy.patches, source, target, "COPY_RANDOM");
    write_target(run, source, target, contents[i], Backup::kYes);
    log_only(run, "Copied [%s] to [%s]\n", source.c_str(), target.c_str());
  }
}

void random_seed(Run& run, int32_t seed) {
  installer_state(run).random.seed(static_cast<uint32_t>(seed));
}

}  // namespace orvex
