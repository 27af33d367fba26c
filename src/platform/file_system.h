// The file system as the games see it: a path may separate its components
// with "\" or "/", and a component that does not exist as spelled is matched
// case-insensitively (ISO 8859-1 upper-casing) against the entries of its
// directory, so "chitin.key" finds "CHITIN.KEY" and "override/X.ITM" finds
// "Override/x.itm". A file that does not exist yet is created under the
// spelling of the existing directories it is in.
//
// Directory listings used for the matching are cached for the run, one per
// directory whatever path names it; the operations here that create, rename
// or delete entries keep the cache correct. Every file access of the program
// goes through this class.
// Covered by file_system_test.cpp (both systems), file_system_posix_test.cpp
// and file_system_win32_test.cpp.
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
  // POSIX: the position of the next read, which reads there (pread): a seek
  // then costs no system call, and an archive read costs one, not two.
  int64_t position_ = 0;
};

// How an output file reaches its target. Whatever the mode, nothing is ever
// written through a link: a symbolic link or a hard link (a file with more
// than one name) at the target is replaced by a new file, and whatever it
// pointed to, or shared its contents with, stays as it was.
//
// A file "beside the target" is a temporary file in the target's directory
// named TARGET.orvex-PID-N.part (TARGET the target's own name, PID the
// process id, N a counter). It is created exclusively: a name that exists,
// even as a dangling link, is never opened, the next N is tried instead. One
// that a killed run left behind (its PID is no running process) is removed by
// the next write of that target.
//
// When the directory refuses new files (no write permission, an immutable
// directory) but the target is a writable regular file with one name, the
// target is written in place instead and the file says so (in_place()), for
// the caller to warn: an in-place file that fails half way is left partly
// overwritten. A link in such a directory cannot be replaced safely and
// opening it fails.
enum class WriteMode {
  kReplace,   // written beside the target and renamed over it by close(), new
              // targets too (on POSIX a new target without Sync::kYes, or
              // with it while syncs are deferred, is written as a file
              // without a name, which close() names; a run killed before
              // leaves nothing): until close() succeeds the
              // target keeps its old contents (or does not exist), whatever
              // happens; a file that is destroyed unclosed, or whose close()
              // fails, is removed.
              // For everything the program produces. A target that exists and
              // is no regular file (a FIFO, a device, a link to one) is
              // refused: "PATH: not a regular file".
  kTruncate,  // the target is replaced at once by a new, empty file (made
              // beside it and renamed over it), then written as the run goes,
              // so that a killed run leaves what was written so far: for the
              // log and the uninstall list. Never discarded.
  kAppend,    // written at the end of the target as the run goes (created
              // when missing); a target that is a link is first replaced by
              // a copy of what it shows. Never discarded.
};
// kTruncate and kAppend write a terminal, a device or a pipe (also named
// through a link, as /dev/stdout is) straight, for the log and the text
// output a user points there.

// Whether close() makes the data durable: game files are flushed to the disk
// (fsync) before they replace the old file, and the directory after the
// rename, so that a crash of the system leaves the old file or the new one.
enum class Sync { kNo, kYes };

// A file open for writing. Writes go through stream(); close() finishes the
// file. A regular file with one name that is replaced keeps its own
// permission bits (rwx for owner, group and others; also its owner and group
// where the system allows), plus the owner's write bit in kReplace and
// kTruncate: the file written is the owner's to write, even where the old one
// was read-only (a read-only target written in place gets that bit first).
// A new file, and one that replaces a link (symbolic or hard), gets the
// default permissions (0666 less the umask): the mode and owner of what a
// link points to are never taken over.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual std::ostream& stream() = 0;
  // Flushes and finishes the file (for kReplace: puts it in place); fails
  // with SystemError when the data could not be written, after removing
  // what kReplace wrote beside the target.
  virtual void close() = 0;
  // A barrier for files written as the run goes (kTruncate: an uninstall
  // list, a journal): writes what is buffered and makes everything written
  // so far durable (fsync; FlushFileBuffers on Windows), so that a crash of
  // the system after sync() returns keeps it. A stream device is only
  // flushed. Fails with SystemError.
  virtual void sync() = 0;
  const std::string& path() const { return path_; }
  // True when the target is written in place because its directory refused a
  // new file; in_place_reason() is then the system's description of why.
  bool in_place() const { return !in_place_reason_.empty(); }
  const std::string& in_place_reason() const { return in_place_reason_; }

 protected:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
  std::string in_place_reason_;
};

// Fault injection, for the tests that prove the writes crash-safe: the
// file system counts the operations that change the disk and can end the
// process, or fail one operation, at the Nth of them (1-based).
//
// Counted, in the order they are carried out: creating a file (the temporary
// file of an OutputFile, or opening the target itself in place or to append
// to it), the flush of a file's data at close(), each sync (fsync of a file
// at close() with Sync::kYes or by sync(), of a directory after a rename),
// each rename (an OutputFile put in place, rename()), each removal
// (remove_file(), remove_directory()) and each directory creation. Opening a
// stream device and the clean-up of the program's own temporary files are
// not counted. The counts are the same on POSIX systems and on Windows.
//
// kKill ends the process at once, as a power cut would, before the operation
// is carried out (POSIX: SIGKILL; Windows: exit code 137); kFail makes that
// one operation fail with SystemError "injected failure at operation N", as
// a failing disk would, and the writer handles it as any other failure.
//
// A FileSystem reads its plan from the environment when it is constructed:
// ORVEX_FAULT_AT=N and ORVEX_FAULT_KIND=kill|fail (kill when unset). Only
// tests set these variables; a value that is not a positive decimal number,
// or a kind other than those two, is ignored. Programs the run starts (shell
// commands) inherit them.
enum class FaultKind { kKill, kFail };
struct FaultPlan {
  uint64_t at = 0;  // the operation, 1-based
  FaultKind kind = FaultKind::kKill;
};

// The plan the two environment values describe; nullopt when there is none
// or they are malformed.
std::optional<FaultPlan> parse_fault_plan(const char* at, const char* kind);

class FileSystem {
 public:
  FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The path as it exists on disk, or, when it does not exist, the spelling
  // under which it would be created.
  std::string resolve(std::string_view path);

  // Facts about an existing file or directory; nullopt when it cannot be
  // examined.
  std::optional<FileInfo> stat(std::string_view path);

  // The names of a directory's entries, "." and ".." included, in the order
  // the system reads them. Fails with SystemError. With `keep_listing`, the
  // entries read become the directory's cached listing when it has none, so
  // that a caller going through them (a folder of thousands of sources) has
  // each found without a look-up of its own: for folders that nothing but
  // this program changes meanwhile (a file made there later in another case
  // than the one asked for is not found, as in any cached listing).
  std::vector<std::string> list_directory(std::string_view path, bool keep_listing = false);

  // Opens a regular file for reading. Anything else (a directory, a FIFO, a
  // device, a socket) is refused with SystemError "PATH: not a regular
  // file" before it is opened, so that a FIFO in place of a game file
  // cannot block the run and a device cannot feed it without end.
  std::unique_ptr<InputFile> open_input(std::string_view path);
  // Opens the target for writing as the mode says (see WriteMode); fails
  // with SystemError when it cannot be (a missing directory, a directory in
  // the way, a link in a directory that refuses new files...).
  std::unique_ptr<OutputFile> open_output(std::string_view path, WriteMode mode,
                                          Sync sync = Sync::kNo);
  // The whole contents of a regular file (as open_input).
  std::string read_file(std::string_view path);

  // Creates a directory; `permissions` less the umask (0777 gives the
  // system's default for new directories).
  void make_directory(std::string_view path, int permissions);
  void remove_file(std::string_view path);
  void remove_directory(std::string_view path);
  void rename(std::string_view from, std::string_view to);
  // Lets the owner write a regular file by adding the owner's write bit (on
  // Windows: clearing the read-only attribute); nothing else changes. Never
  // follows a link and never touches a directory or a file with more than
  // one name: those are left as they are (the writer replaces a link rather
  // than writing through it). Fails with SystemError.
  void add_owner_write(std::string_view path);
  // True when both paths name the same existing file (through links too).
  bool same_file(std::string_view a, std::string_view b);
  void set_times(std::string_view path, double access_time, double modification_time);
  bool can_write(std::string_view path);
  // True when the path names, through links too, a terminal, a device or a
  // pipe ("/dev/stdout", "NUL", a FIFO): something that kTruncate and
  // kAppend write straight to and that kReplace refuses, for the text output
  // a user points at a terminal or a pipe.
  bool is_stream(std::string_view path);
  // Drops every cached listing; used after programs outside this one (shell
  // commands) may have changed the directories.
  void forget_listings();
  // Removes, in one directory, every temporary file that a killed run of
  // this program left beside some target (see WriteMode): the names of that
  // form whose process is no longer running. Temporaries of running
  // processes, this one included, stay. Not counted as operations. Quietly
  // does nothing when the directory cannot be read.
  void remove_stale_temporaries_in(std::string_view directory);

  // Shared barriers: while syncs are deferred, a file closed with Sync::kYes
  // is put in place without its fsync (and its directory's), and sync() of a
  // file written as the run goes only notes the file; both are remembered.
  // complete_deferred_syncs() carries them out as one barrier (on Linux, past
  // a single file, by syncing each file system holding them: fsyncs in a row
  // cost a disk flush each): the closed files and their directories first,
  // then the open files, so that an
  // uninstall list line reaches the disk no sooner than the copies before
  // it. Any sync made while not deferring completes the deferred ones first,
  // and an open file noted is completed before it is closed: everything
  // written before a durable point is durable with it. Windows never defers.
  void set_deferring_syncs(bool on) { deferring_syncs_ = on; }
  bool deferring_syncs() const { return deferring_syncs_; }
  void complete_deferred_syncs();

  // Fault injection (see FaultPlan). Setting a plan leaves the count as it is.
  void set_fault_plan(std::optional<FaultPlan> plan) { fault_plan_ = plan; }
  uint64_t operation_count() const { return operation_count_; }

 private:
  friend class PosixOutputFile;
  friend class WinOutputFile;
  using Listing = std::unordered_map<std::string, std::string>;  // upper-cased -> spelling
  // What a directory is, whatever the path that names it: device and inode
  // (on Windows: volume serial number and file index).
  struct DirectoryId {
    uint64_t device = 0;
    uint64_t node = 0;
    bool operator==(const DirectoryId&) const = default;
  };
  struct DirectoryIdHash {
    size_t operator()(const DirectoryId& id) const {
      return std::hash<uint64_t>()(id.node * 0x9E3779B97F4A7C15ull ^ id.device);
    }
  };
  // The listing of a directory, read and cached on first use, shared by
  // every spelling of the directory; nullptr when it cannot be read.
  const Listing* cached_listing(const std::string& directory);
  // The listing of a directory holding these entries.
  static Listing listing_of(std::vector<std::string> names);
  // The listing cached for a spelling already seen, without asking the
  // system; nullptr when there is none.
  Listing* known_listing(const std::string& directory);
  // The identity of a directory (remembered per spelling); nullopt when it
  // is no directory.
  std::optional<DirectoryId> directory_id(const std::string& directory);
  // The cached listing of a directory under any spelling of it, for an entry
  // the program created or removed; nullptr when none is cached (it is not
  // read for that).
  Listing* listing_to_update(const std::string& directory);
  void note_created(const std::string& resolved_path);
  // Removes the temporary files that killed runs left beside `name` in
  // `directory` (see WriteMode).
  void remove_stale_temporaries(const std::string& directory, const std::string& name);
  void note_removed(const std::string& resolved_path);
  // Counts one operation that changes the disk, just before it is carried
  // out, and applies the fault plan: may end the process, or throw the
  // injected SystemError.
  void count_operation();

  // Listings by directory identity, and the identity of each spelling of a
  // directory seen so far (without "." components), so that a file created
  // through "d/New.txt" is found through "/abs/path/d/NEW.TXT".
  std::unordered_map<DirectoryId, Listing, DirectoryIdHash> listings_;
  std::unordered_map<std::string, DirectoryId> directory_ids_;
  // Per directory: the names of temporary files found there when the first
  // file was written into it, until the write of their target removes them.
  std::unordered_map<std::string, std::vector<std::string>> temporaries_;
  unsigned long next_temporary_number_ = 1;
  // Whether /proc/self/fd names open files, for writing new files without
  // a temporary name (POSIX); unknown until the first such write.
  std::optional<bool> descriptor_links_;
  long process_id_;
  uint64_t operation_count_ = 0;
  std::optional<FaultPlan> fault_plan_;
  // The syncs deferred so far (see complete_deferred_syncs).
  bool deferring_syncs_ = false;
  std::vector<std::string> deferred_files_;
  std::vector<std::string> deferred_directories_;
  // Those of deferred_files_ written in place (not renamed into a folder).
  std::vector<std::string> deferred_in_place_files_;
  std::vector<OutputFile*> deferred_streams_;
  void defer_stream(OutputFile* file);
  void forget_deferred_stream(OutputFile* file);
  // The closed files' and directories' part of complete_deferred_syncs,
  // leaving the open files noted (POSIX only: Windows never defers).
  void complete_deferred_file_syncs();
};

// Ends the process at once, as a power cut would: no destructor, no flush
// (POSIX: SIGKILL; Windows: TerminateProcess with exit code 137).
[[noreturn]] void kill_process_now();

// Fails with SystemError "PATH: a path may not contain a NUL byte" (the NUL
// shown as \0) when `path` holds one: the system would take the path to end
// there and open another file ("X.ITM\0.DLG" would be "X.ITM"). Every
// operation that opens, creates, renames or changes a file checks its paths
// so; stat(), same_file() and can_write() answer as for a missing file.
void check_path(std::string_view path);
bool has_nul(std::string_view path);

// ISO 8859-1 upper-casing: a-z, 0xE0-0xF6 and 0xF8-0xFE lose 0x20.
char upper_char(char c);
std::string upper(std::string_view text);

}  // namespace orvex::platform
