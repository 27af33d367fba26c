/*
 * Puts the run's file system behind a few calls for the rest of the program. The size and kind
 * queries answer 0 or false when stat finds nothing, while loading reports the problem and throws.
 * Output is opened by open_for_writing, which finishes any backup before it opens the replacement,
 * or by open_stream_for_writing, which makes none; both pass the opened file through the same
 * check for writing in place.
 */
#include "core/util_files.h"

#include <algorithm>

#include "core/stats.h"
#include "core/util_backup.h"
#include "core/util_log.h"

namespace orvex {

// Gives 0 both for an empty file and for one that stat cannot find; load_file needs the difference
// and calls stat itself.
int64_t file_size(Run& run, const std::string& name) {
  auto info = run.fs.stat(name);
  return info ? info->size : 0;
}

bool file_exists(Run& run, const std::string& name) { return file_size(run, name) > 0; }

bool is_directory(Run& run, const std::string& name) {
  auto info = run.fs.stat(name);
  return info && info->is_directory;
}

std::vector<std::string> list_directory(Run& run, const std::string& directory) {
  try {
    auto names = run.fs.list_directory(directory);
    std::reverse(names.begin(), names.end());
    return names;
  } catch (const Failure&) {
    // A readable directory lists at least "." and "..", so an empty result means that the reading
    // failed.
    return {};
  }
}

std::string load_file(Run& run, const std::string& name) {
  return time_phase(run, "loading files", [&]() -> std::string {
    try {
      auto info = run.fs.stat(name);
      // Thrown inside the try, so a missing file gets the same "error loading" line as a failed
      // read.
      if (!info) throw SystemError(name + ": No such file or directory");
      int64_t size = info->size;
      if (size == 0) {
        log_and_print(run, "WARNING: [%s] is a 0 byte file\n", name.c_str());
        return std::string();
      }
      if (size < 0) {
        log_and_print(run, "ERROR: [%s] has reported size %lld\n", name.c_str(),
                      static_cast<long long>(size));
        throw Failure("error loading " + name);
      }
      // The limit itself is accepted: 2147483647 bytes load, 2147483648 do not. The size checks
      // come before the cast to size_t and the allocation below.
      if (size > kMaxFileSize) {
        log_and_print(run, "ERROR: [%s] has size %lld: TOO BIG FOR ORVEX (max %lld)\n",
                      name.c_str(), static_cast<long long>(size),
                      static_cast<long long>(kMaxFileSize));
        throw Failure("error loading " + name);
      }
      auto file = run.fs.open_input(name);
      std::string contents(static_cast<size_t>(size), '\0');
      read_exactly(contents.size(), *file, contents.data(), name);
      log_only(run, "[%s] loaded, %lld bytes\n", name.c_str(), static_cast<long long>(size));
      return contents;
    } catch (const Failure&) {
      log_and_print(run, "ERROR: error loading [%s]\n", name.c_str());
      // Rethrows the same object, so callers still see its own type, such as SystemError.
      throw;
    }
  });
}

// One read may deliver less than asked, so the loop goes on with the rest: when 4 of 10 bytes
// arrive, the next read asks for 6 at buffer + 4. A read of 0 bytes means the file ended early and
// fails. The buffer must have room for count bytes.
void read_exactly(size_t count, platform::InputFile& file, char* buffer, const std::string& name) {
  size_t done = 0;
  while (done < count) {
    size_t n = file.read(buffer + done, count - done);
    if (n == 0) throw Failure(format("read %zu of %zu bytes from [%s]", done, count, name.c_str()));
    done += n;
  }
}

void write_exactly(size_t count, std::ostream& stream, const char* buffer, const std::string& name) {
  stream.write(buffer, static_cast<std::streamsize>(count));
  if (!stream) throw Failure(format("write 0 of %zu bytes from [%s]", count, name.c_str()));
}

namespace {

// Takes the file over and hands the same one back, so it can be wrapped round the open call.
std::unique_ptr<platform::OutputFile> warn_if_in_place(Run& run,
                                                       std::unique_ptr<platform::OutputFile> file) {
  if (file->in_place()) {
    log_and_print(run, "WARNING: [%s] is written in place: no new file can be made beside it (%s)\n",
                  file->path().c_str(), file->in_place_reason().c_str());
  }
  return file;
}

}  // namespace

std::unique_ptr<platform::OutputFile> open_for_writing(Run& run, const std::string& name,
                                                       FileFormat format, Backup backup,
                                                       FileRole role) {
  // The conditions run left to right: backup_if_needed is called only for Backup::kYes, and the
  // barrier is reached only when it returns true.
  if (backup == Backup::kYes && backup_if_needed(run, name) && run.fs.deferring_syncs()) {
    // A copy and a list line made while syncs are deferred wait for the next
    // barrier; the file they save may not be replaced before it.
    run.fs.complete_deferred_syncs();
  }
  // The file that replaces an existing one gets the owner's write bit on top
  // of the old file's permissions (platform::WriteMode::kReplace): the old
  // file itself is never changed, unless it must be written in place.
  auto file = warn_if_in_place(
      run, run.fs.open_output(name, platform::WriteMode::kReplace,
                              role == FileRole::kGameFile ? platform::Sync::kYes
                                                          : platform::Sync::kNo));
  // A ?: operand is not moved implicitly, so both branches move the pointer.
  return format == FileFormat::kBinary ? std::move(file) : platform::text_output(std::move(file));
}

std::unique_ptr<platform::OutputFile> open_stream_for_writing(Run& run, const std::string& name,
                                                              platform::WriteMode mode) {
  return warn_if_in_place(run, run.fs.open_output(name, mode));
}

void remove_stale_output(Run& run, const std::string& name, const std::string& input) {
  auto info = run.fs.stat(name);
  if (!info || !info->is_regular) return;
  // Compared as files and not as strings, because "./X.BAF" and "x.baf" can name the same one.
  if (!input.empty() && run.fs.same_file(name, input)) return;
  try {
    run.fs.remove_file(name);
    log_and_print(run, "[%s] removed: it would not match its source\n", name.c_str());
  } catch (const Failure& failure) {
    // A failed removal is reported and goes no further, so the caller carries on.
    log_and_print(run, "WARNING: [%s] is out of date and cannot be removed: %s\n", name.c_str(),
                  failure.what());
  }
}

}  // namespace orvex
