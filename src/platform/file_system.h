// The file system as the games see it: a path may separate its components
// with "\" or "/", and a component that does not exist as spelled is matched
// case-insensitively (ISO 8859-1 upper-casing) against the entries of its
// directory, so "chitin.key" finds "CHITIN.KEY" and "override/X.ITM" finds
// "Override/x.itm". A file that does not exist yet is created under the
// spelling of the existing directories it is in.
//
// Directory listings used for the matching are cached for the run; the
// operations here that create, rename or delete entries keep the cache
// correct. Every file access of the program goes through this class.
// Covered by file_system_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvex::platform {

struct FileInfo {
  int64_t size = 0;
  bool is_directory = false;
  bool is_regular = false;
  double modification_time = 0;  // seconds since the epoch
};

// A file open for reading, with positioned access.
class InputFile {
 public:
  InputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads at most `count` bytes at the current position; 0 at the end.
  size_t read(char* buffer, size_t count);
  void seek(int64_t position);
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

enum class WriteMode {
  kReplace,   // written beside the target, put in its place by close(): a
              // failure before close() leaves the old file untouched; a
              // target that does not exist yet is written directly and
              // removed again when the file is not closed
  kTruncate,  // created or truncated at once (reports, logs)
  kAppend,    // created when missing, written at its end
  kInPlace,   // created when missing, overwritten from its start, not truncated
};

// A file open for writing. Writes go through stream(); close() finishes the
// file. A kReplace file that is destroyed without close(), or whose close()
// fails, is discarded: the old file stays, a new one is gone.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual std::ostream& stream() = 0;
  // Flushes and finishes the file; fails with SystemError when the data could
  // not be written.
  virtual void close() = 0;
  const std::string& path() const { return path_; }

 protected:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The path as it exists on disk, or, when it does not exist, the spelling
  // under which it would be created.
  std::string resolve(std::string_view path);

  // Facts about an existing file or directory; nullopt when it cannot be
  // examined.
  std::optional<FileInfo> stat(std::string_view path);

  // The names of a directory's entries, "." and ".." included, in the order
  // the system reads them. Fails with SystemError.
  std::vector<std::string> list_directory(std::string_view path);

  std::unique_ptr<InputFile> open_input(std::string_view path);
  std::unique_ptr<OutputFile> open_output(std::string_view path, WriteMode mode,
                                          int permissions = 0666);
  // Creates a file that does not exist yet, exclusively, and opens it as
  // kReplace opens a new target (written directly, removed again unless
  // closed); nullptr when something of that name exists.
  std::unique_ptr<OutputFile> open_new_output(std::string_view path, int permissions = 0666);
  // The whole contents of a file.
  std::string read_file(std::string_view path);

  void make_directory(std::string_view path, int permissions);
  void remove_file(std::string_view path);
  void remove_directory(std::string_view path);
  void rename(std::string_view from, std::string_view to);
  void set_permissions(std::string_view path, int permissions);
  void set_times(std::string_view path, double access_time, double modification_time);
  bool can_write(std::string_view path);
  // Drops every cached listing; used after programs outside this one (shell
  // commands) may have changed the directories.
  void forget_listings();

 private:
  friend class PosixOutputFile;
  using Listing = std::unordered_map<std::string, std::string>;  // upper-cased -> spelling
  const Listing* cached_listing(const std::string& directory);
  void note_created(const std::string& resolved_path);
  void note_removed(const std::string& resolved_path);
  // Drops the cached listings of a directory and of everything below it.
  void forget_subtree(const std::string& resolved_path);

  std::unordered_map<std::string, Listing> listings_;
};

// ISO 8859-1 upper-casing: a-z, 0xE0-0xF6 and 0xF8-0xFE lose 0x20.
char upper_char(char c);
std::string upper(std::string_view text);

}  // namespace orvex::platform
