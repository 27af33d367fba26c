#include "core/util_backup.h"

#include <algorithm>
#include <optional>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"

namespace orvex {

bool backup_if_needed(Run& run, const std::string& name) {
  std::string key = name;
  std::replace(key.begin(), key.end(), '/', '\\');
  key = upper(key);
  if (run.util.backed_up.count(key) != 0) return false;
  // An uninstallation finds each file's copy by the file's final component:
  // a second file of that name would take the first one's copy, and be
  // restored with the first file's bytes or deleted.
  std::string base = upper(final_component(name));
  if (run.util.uninstall_list && base == upper(final_component(run.util.uninstall_list->path()))) {
    throw Failure("[" + name + "] cannot be backed up: its copy would replace the uninstall list");
  }
  if (run.util.backup_directory || run.util.uninstall_list) {
    auto same = run.util.backup_names.find(base);
    if (same != run.util.backup_names.end()) {
      // Another spelling of a file already saved ("./x.itm", "x.itm").
      if (run.fs.same_file(name, same->second)) return false;
      throw Failure("[" + name + "] cannot be backed up beside [" + same->second +
                    "]: their copies would have the same name");
    }
  }
  // The copy comes before the line of the uninstall list: a file listed
  // without a copy counts as one the installation created, which removing
  // the component deletes. A copy that fails leaves the file unlisted (and
  // unwritten, as the failure passes on), and the next write tries again.
  // An empty file is saved too: uninstalling puts it back rather than
  // deleting it.
  std::optional<platform::FileInfo> existing;
  if (run.util.backup_directory) existing = run.fs.stat(name);
  if (existing && existing->is_directory) throw Failure("[" + name + "] is a directory");
  if (existing) {
    std::string contents = run.fs.read_file(name);
    std::string backup = *run.util.backup_directory + "/" + final_component(name);
    // The copy is what an uninstallation restores: it reaches the disk
    // before the file it saves is replaced.
    auto out = open_for_writing(run, backup, FileFormat::kBinary, Backup::kNo, FileRole::kGameFile);
    write_exactly(contents.size(), out->stream(), contents.data(), backup);
    out->close();
    log_or_print(run, "[%s] backed up to [%s]\n", name.c_str(), backup.c_str());
  } else if (run.util.backup_directory) {
    // A copy of that name in the folder was left by an installation that
    // stopped between a copy and its line: listed now, it would be taken
    // for this new file's original and restored instead of the deletion.
    std::string backup = *run.util.backup_directory + "/" + final_component(name);
    if (run.fs.stat(backup)) run.fs.remove_file(backup);
  }
  if (run.util.uninstall_list) {
    std::ostream& list = run.util.uninstall_list->stream();
    list << name << '\n';
    // The line reaches the disk before the file it names is replaced.
    run.util.uninstall_list->sync();
  }
  run.util.backed_up.insert(std::move(key));
  if (run.util.backup_directory || run.util.uninstall_list) {
    run.util.backup_names.emplace(std::move(base), name);
  }
  return existing.has_value() || run.util.uninstall_list != nullptr;
}

void set_backup_directory(Run& run, const std::string& directory, int number) {
  std::string backup = directory + "/" + std::to_string(number);
  try {
    run.fs.make_directory(backup, 0777);
  } catch (const Failure&) {
    // Usually it exists already.
  }
  run.util.backup_directory = backup;
  if (run.util.uninstall_list) {
    run.util.uninstall_list->close();
    run.util.uninstall_list.reset();
  }
  run.util.backed_up.clear();
  run.util.backup_names.clear();
  std::string list = backup + "/UNINSTALL." + std::to_string(number);
  try {
    run.util.uninstall_list = open_stream_for_writing(run, list, platform::WriteMode::kTruncate);
  } catch (const Failure& failure) {
    log_and_print(run, "WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n",
                  list.c_str(), failure.what());
  }
}

void clear_backup_directory(Run& run) {
  if (run.util.uninstall_list) {
    run.util.uninstall_list->close();
    run.util.uninstall_list.reset();
  }
  run.util.backup_directory.reset();
}

}  // namespace orvex
