// The file system on POSIX systems, with the games' path rules on top.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <streambuf>

#include "platform/failure.h"
#include "platform/output_buffer.h"
#include "platform/temporary_name.h"

namespace orvex::platform {

namespace {

[[noreturn]] void fail_errno(std::string_view path) {
  throw SystemError(std::string(path) + ": " + std::strerror(errno));
}

std::string with_slashes(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool exists_as_spelled(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// The key under which a directory's listing is cached: "." components are
// dropped so that "./override" and "override" share one listing.
std::string listing_key(std::string_view directory) {
  std::string key;
  bool rooted = !directory.empty() && directory.front() == '/';
  size_t start = 0;
  while (start <= directory.size()) {
    size_t end = directory.find('/', start);
    if (end == std::string_view::npos) end = directory.size();
    std::string_view component = directory.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (!key.empty()) key += '/';
      key += component;
    }
    start = end + 1;
  }
  if (rooted) return "/" + key;
  return key.empty() ? "." : key;
}

std::pair<std::string, std::string> split_parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

InputFile::~InputFile() { ::close(fd_); }

size_t InputFile::read(char* buffer, size_t count) {
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(position_));
    if (n >= 0) {
      position_ += n;
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) fail_errno(path_);
  }
}

// Only regular files are opened for reading, so every position can be read
// from; one that cannot be represented fails as lseek would.
void InputFile::seek(int64_t position) {
  if (position < 0) {
    errno = EINVAL;
    fail_errno(path_);
  }
  position_ = position;
}

namespace {

// The buffer of an output stream on a file descriptor (platform/output_buffer.h);
// a write or close that fails sets errno.
class DescriptorBuffer : public OutputBuffer {
 public:
  DescriptorBuffer() = default;
  ~DescriptorBuffer() override { abandon(); }

  void open(int fd) { fd_ = fd; }
  int fd() const { return fd_; }
  // Asked before any bytes are handed to the system; false (errno set)
  // stops the write.
  void set_before_write(std::function<bool()> ready) { before_write_ = std::move(ready); }
  // Bytes handed to the system so far.
  int64_t written() const { return written_; }
  // Closes the descriptor; false (with errno set) when that fails.
  bool close_descriptor() {
    if (fd_ < 0) return true;
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  // Closes the descriptor without writing what is buffered.
  void abandon() {
    discard();
    int saved = errno;
    close_descriptor();
    errno = saved;
  }

 protected:
  bool write_all(const char* data, size_t size) override {
    if (fd_ < 0) {
      errno = EBADF;
      return false;
    }
    if (before_write_ && !before_write_()) return false;
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
      written_ += n;
    }
    return true;
  }

 private:
  int fd_ = -1;
  int64_t written_ = 0;
  std::function<bool()> before_write_;
};

// True when a temporary file of process `pid` can be nothing but the
// leftover of a killed run.
bool is_stale_owner(long pid, long own) {
  if (pid <= 0 || pid == own) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A system call that cannot create a file in a directory for want of
// permission: the cases in which a writable target is written in place.
bool refused_by_directory(int error) { return error == EACCES || error == EPERM; }

void sync_directory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: not every file system syncs directories
  ::close(fd);
}

// Opens `path` and hands the descriptor to `sync` (fsync, syncfs); fails
// with the error of a failed sync. A path that cannot be opened (replaced or
// removed since) has nothing left to make durable: false.
bool sync_through(const std::string& path, int (*sync)(int)) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = sync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) {
    errno = error;
    fail_errno(path);
  }
  return true;
}

// Gives a file made to replace the regular file `old` (one name, never a
// link: a link's target is not the file replaced) the old file's permission
// bits (and, where the system allows, its owner and group); for a file
// written anew gives it the owner's write bit too (`owner_write`): the file
// being written is the owner's to write, even where the old one was
// read-only. The set-user-id, set-group-id and sticky bits are not kept: they
// were granted to the old contents, not to what this program writes.
void take_over_attributes(int fd, const struct stat& old, bool owner_write) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Only a privileged user may give a file away; a failure keeps ours.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The file stays ours.
      }
    }
  }
  ::fchmod(fd, (old.st_mode & 0777) | (owner_write ? S_IWUSR : 0));
}

}  // namespace

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(FileSystem& fs, std::string target, WriteMode mode, Sync sync)
      : OutputFile(std::move(target)), fs_(fs), mode_(mode), sync_(sync), out_(&buffer_) {
    buffer_.set_before_write([this] { return files_before_durable(); });
    auto [directory, name] = split_parent(path_);
    directory_ = directory;
    name_ = name;
    // What is at the target: the name itself, and what it shows when it is
    // a symbolic link. A new file costs this one call.
    struct stat link;
    const bool exists = ::lstat(path_.c_str(), &link) == 0;
    struct stat old = link;
    const bool has_old = exists && (!S_ISLNK(link.st_mode) || ::stat(path_.c_str(), &old) == 0);
    const bool is_link = exists && (S_ISLNK(link.st_mode) || link.st_nlink > 1);
    const bool stream = has_old && (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode));
    if (stream && mode_ != WriteMode::kReplace) {
      open_stream_device();
      return;
    }
    if (has_old && S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      fail_errno(path_);
    }
    // What the program produces replaces a file: a FIFO there would block
    // the run, a device (through a link too: /dev/full) would take the data
    // and no file would result.
    if (has_old && !S_ISREG(old.st_mode)) throw SystemError(path_ + ": not a regular file");
    if (mode_ == WriteMode::kAppend && exists && !is_link) {
      open_for_appending();
      return;
    }
    fs_.remove_stale_temporaries(directory_, name_);
    new_target_ = !exists;
    // A new target is written as a file without a name, named by close(): a
    // killed run leaves nothing behind, and the name is made once instead of
    // a temporary one made, then renamed. A synced one too while syncs are
    // deferred: its data and its folder wait for the barrier either way, and
    // until that barrier a crash may leave the new name with its data lost
    // whichever way it was made (the installer's list and journal undo it).
    // (A synced new file outside a deferral keeps the temporary name it has
    // always had.)
    const bool anonymous = !exists && mode_ == WriteMode::kReplace &&
                           (sync_ == Sync::kNo || fs_.deferring_syncs_);
    if (anonymous) fs_.count_operation();
    if (anonymous && create_anonymous()) return;
    if (!create_temporary(!anonymous)) {
      if (!refused_by_directory(errno) || !exists) fail_errno(path_);
      const std::string reason = std::strerror(errno);
      if (!is_link && !(link.st_mode & S_IWUSR)) {
        // The one case in which the old file itself must become writable;
        // when that fails, the open below says why.
        ::chmod(path_.c_str(), (link.st_mode & 07777) | S_IWUSR);
      }
      open_in_place(reason.c_str());
      return;
    }
    // A link gets the default permissions: the mode and owner of what it
    // points to (a file of another user, planted) are not the target's own.
    if (has_old && !is_link) take_over_attributes(buffer_.fd(), old, mode_ != WriteMode::kAppend);
    if (mode_ == WriteMode::kAppend) copy_old_contents(has_old);
    if (mode_ != WriteMode::kReplace) put_in_place();
  }

  ~PosixOutputFile() override {
    fs_.forget_deferred_stream(this);
    if (closed_) return;
    if (device_) {
      buffer_.abandon();
    } else if (mode_ == WriteMode::kReplace && !in_place()) {
      buffer_.abandon();
      if (!temporary_.empty()) ::unlink(temporary_.c_str());
    } else if (mode_ == WriteMode::kReplace) {
      // A target written in place that is not finished: what reached the
      // disk stays, nothing more is written.
      buffer_.abandon();
    } else {
      // The log and appended files keep what was written.
      buffer_.flush_all();
      buffer_.abandon();
    }
  }

  std::ostream& stream() override { return out_; }

  void close() override {
    if (closed_) return;
    // A sync noted for later is carried out before the file is finished.
    if (deferred_) fs_.complete_deferred_syncs();
    closed_ = true;
    const bool renaming = mode_ == WriteMode::kReplace && !in_place() && !device_;
    try {
      finish(renaming);
    } catch (...) {
      buffer_.abandon();
      if (renaming && !renamed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
      throw;
    }
  }

  void sync() override {
    if (closed_) return;
    if (!device_) records_files_ = true;
    if (!device_ && fs_.deferring_syncs_) {
      fs_.defer_stream(this);
      deferred_ = true;
      return;
    }
    deferred_ = false;
    if (!device_) fs_.complete_deferred_syncs();
    if (!device_) fs_.count_operation();
    if (!out_.good() || !buffer_.flush_all()) fail_saved(errno);
    if (!device_ && ::fsync(buffer_.fd()) != 0) fail_errno(path_);
  }

 private:
  [[noreturn]] void fail_saved(int error) {
    if (barrier_failure_) std::rethrow_exception(barrier_failure_);
    errno = error ? error : EIO;
    fail_errno(path_);
  }

  // Writes what is left, then makes the file durable and puts it in place
  // as the mode says; throws at the first step that fails.
  void finish(bool renaming) {
    if (!device_) fs_.count_operation();
    if (!out_.good() || !buffer_.flush_all()) fail_saved(errno);
    if (in_place() && mode_ == WriteMode::kReplace && !device_ &&
        ::ftruncate(buffer_.fd(), static_cast<off_t>(buffer_.written())) != 0) {
      fail_errno(path_);
    }
    const bool deferring = sync_ == Sync::kYes && !device_ && fs_.deferring_syncs_;
    if (sync_ == Sync::kYes && !device_ && !deferring) {
      fs_.complete_deferred_syncs();
      fs_.count_operation();
      if (::fsync(buffer_.fd()) != 0) fail_errno(path_);
    }
    if (anonymous_) {
      give_name();
      if (deferring) {
        fs_.deferred_files_.push_back(path_);
        fs_.deferred_directories_.push_back(directory_);
      } else if (sync_ == Sync::kYes) {
        // Opened while deferring, closed after: its data was synced above.
        fs_.count_operation();
        sync_directory(directory_);
      }
      return;
    }
    // What took a new target's name meanwhile is replaced as an old target.
    if (renaming && new_target_) take_over_what_appeared();
    if (!buffer_.close_descriptor()) fail_errno(path_);
    if (deferring) fs_.deferred_files_.push_back(path_);
    if (deferring && !renaming) fs_.deferred_in_place_files_.push_back(path_);
    if (!renaming) return;
    fs_.count_operation();
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail_errno(path_);
    renamed_ = true;
    fs_.note_created(path_);
    if (deferring) {
      fs_.deferred_directories_.push_back(directory_);
    } else if (sync_ == Sync::kYes) {
      fs_.count_operation();
      sync_directory(directory_);
    }
  }

  // A file that asks for syncs records what the files closed before it hold
  // (the uninstall list names their copies): none of its bytes reaches the
  // system before the syncs deferred for those files are done, not even
  // when its buffer fills between two barriers. A failed barrier stops the
  // write and is what the next sync() or close() reports.
  bool files_before_durable() {
    if (!records_files_) return true;
    try {
      fs_.complete_deferred_file_syncs();
      return true;
    } catch (const std::exception&) {
      barrier_failure_ = std::current_exception();
      errno = EIO;
      return false;
    }
  }

  // Opens a file without a name in the target's directory (O_TMPFILE), for
  // give_name(); false when the system or the file system has none, or
  // /proc/self/fd, through which it is named, is missing.
  bool create_anonymous() {
    if (!fs_.descriptor_links_) fs_.descriptor_links_ = ::access("/proc/self/fd", X_OK) == 0;
    if (!*fs_.descriptor_links_) return false;
    int fd = ::open(directory_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    buffer_.open(fd);
    anonymous_ = true;
    return true;
  }

  // Gives the file of create_anonymous() its name, which must still be free
  // (linkat never replaces); a target that appeared meanwhile is replaced
  // through a temporary name beside it, as any other: with its permissions
  // and owner when it is a file of one name, refused when it is a directory
  // or no regular file. Counted as the rename of a named temporary file is.
  void give_name() {
    fs_.count_operation();
    const std::string descriptor = "/proc/self/fd/" + std::to_string(buffer_.fd());
    bool created = true;
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) fail_errno(path_);
      created = false;
      take_over_what_appeared();
      link_under_temporary_name(descriptor);
      if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail_errno(path_);
    }
    renamed_ = true;
    if (!buffer_.close_descriptor()) {
      const int saved = errno;
      if (created) ::unlink(path_.c_str());
      errno = saved;
      fail_errno(path_);
    }
    fs_.note_created(path_);
  }

  // The checks the constructor makes on an existing target, for one that
  // was not there (or not known) when the file was opened.
  void take_over_what_appeared() {
    struct stat link;
    if (::lstat(path_.c_str(), &link) != 0) return;  // gone again: the rename makes it
    struct stat old = link;
    const bool has_old = !S_ISLNK(link.st_mode) || ::stat(path_.c_str(), &old) == 0;
    if (has_old && S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      fail_errno(path_);
    }
    if (has_old && !S_ISREG(old.st_mode)) throw SystemError(path_ + ": not a regular file");
    const bool is_link = S_ISLNK(link.st_mode) || link.st_nlink > 1;
    if (has_old && !is_link) take_over_attributes(buffer_.fd(), old, true);
  }

  void link_under_temporary_name(const std::string& descriptor) {
    const std::string target = join(directory_, name_);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      temporary_ = temporary_name(target, fs_.process_id_, fs_.next_temporary_number_++);
      if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        return;
      }
      if (errno != EEXIST) {
        temporary_.clear();
        fail_errno(path_);
      }
    }
    temporary_.clear();
    errno = EEXIST;
    fail_errno(path_);
  }

  // Creates TARGET.orvex-PID-N.part exclusively; false (errno set) when the
  // directory refuses it. `count` is false when the creation was counted
  // already (by an attempt without a name).
  bool create_temporary(bool count = true) {
    if (count) fs_.count_operation();
    const std::string target = join(directory_, name_);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      temporary_ = temporary_name(target, fs_.process_id_, fs_.next_temporary_number_++);
      int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
      if (fd >= 0) {
        buffer_.open(fd);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  // Puts the temporary file in the target's place at once (kTruncate,
  // kAppend): the file is then written where it stands.
  void put_in_place() {
    try {
      fs_.count_operation();
    } catch (...) {
      buffer_.abandon();
      ::unlink(temporary_.c_str());
      throw;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      int saved = errno;
      buffer_.abandon();
      ::unlink(temporary_.c_str());
      errno = saved;
      fail_errno(path_);
    }
    fs_.note_created(path_);
  }

  // A link appended to becomes a file of its own holding what the link
  // showed, so that appending never changes what it points to.
  void copy_old_contents(bool has_old) {
    if (!has_old) return;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    char chunk[65536];
    while (ok) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      out_.write(chunk, n);
      ok = out_.good();
    }
    int saved = errno;
    if (fd >= 0) ::close(fd);
    if (!ok || !buffer_.flush_all()) {
      buffer_.abandon();
      ::unlink(temporary_.c_str());
      errno = saved ? saved : EIO;
      fail_errno(path_);
    }
  }

  // A character device or a FIFO (a terminal, /dev/null, a pipe, also named
  // through a link such as /dev/stdout) holds no file to replace: the data
  // go straight to it.
  void open_stream_device() {
    const int append = mode_ == WriteMode::kAppend ? O_APPEND : 0;
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | append);
    if (fd < 0) fail_errno(path_);
    buffer_.open(fd);
    device_ = true;
  }

  void open_for_appending() {
    fs_.count_operation();
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail_errno(path_);
    buffer_.open(fd);
    check_single_regular_file();
  }

  // The target itself, because its directory refuses new files.
  void open_in_place(const char* reason) {
    fs_.count_operation();
    const int append = mode_ == WriteMode::kAppend ? O_APPEND : 0;
    int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | append);
    if (fd < 0) {
      if (errno == ELOOP) {
        throw SystemError(path_ + ": a link in a directory that refuses new files (" + reason +
                          ") cannot be replaced");
      }
      fail_errno(path_);
    }
    buffer_.open(fd);
    check_single_regular_file();
    if (mode_ == WriteMode::kTruncate && ::ftruncate(fd, 0) != 0) {
      int saved = errno;
      buffer_.abandon();
      errno = saved;
      fail_errno(path_);
    }
    in_place_reason_ = reason;
  }

  // Writing in place is for a regular file with one name only.
  void check_single_regular_file() {
    struct stat st;
    if (::fstat(buffer_.fd(), &st) != 0) {
      int saved = errno;
      buffer_.abandon();
      errno = saved;
      fail_errno(path_);
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      buffer_.abandon();
      throw SystemError(path_ + (S_ISREG(st.st_mode)
                                     ? ": a file with several names cannot be written in place"
                                     : ": not a regular file"));
    }
  }

  FileSystem& fs_;
  WriteMode mode_;
  Sync sync_;
  bool deferred_ = false;  // sync() was noted for the next barrier
  bool records_files_ = false;  // sync() was asked for (files_before_durable)
  std::exception_ptr barrier_failure_;
  std::string directory_;
  std::string name_;
  std::string temporary_;
  DescriptorBuffer buffer_;
  std::ostream out_;
  bool device_ = false;
  bool closed_ = false;
  bool renamed_ = false;
  bool anonymous_ = false;  // opened by create_anonymous()
  bool new_target_ = false;  // nothing was at the target when it was opened
};

FileSystem::Listing* FileSystem::known_listing(const std::string& directory) {
  auto id = directory_ids_.find(listing_key(directory));
  if (id == directory_ids_.end()) return nullptr;
  auto found = listings_.find(id->second);
  return found == listings_.end() ? nullptr : &found->second;
}

std::optional<FileSystem::DirectoryId> FileSystem::directory_id(const std::string& directory) {
  std::string key = listing_key(directory);
  auto known = directory_ids_.find(key);
  if (known != directory_ids_.end()) return known->second;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  DirectoryId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  directory_ids_.emplace(std::move(key), id);
  return id;
}

const FileSystem::Listing* FileSystem::cached_listing(const std::string& directory) {
  if (const Listing* known = known_listing(directory)) return known;
  auto id = directory_id(directory);
  if (!id) return nullptr;
  // Known under another spelling ("d", "./d", "/abs/d", a link to it).
  auto found = listings_.find(*id);
  if (found != listings_.end()) return &found->second;
  DIR* dir = ::opendir(listing_key(directory).c_str());
  if (dir == nullptr) return nullptr;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return &listings_.emplace(*id, listing_of(std::move(names))).first->second;
}

FileSystem::Listing FileSystem::listing_of(std::vector<std::string> names) {
  // When several entries differ only in case, the smallest spelling wins, so
  // that the choice does not depend on the order of the directory.
  std::sort(names.begin(), names.end());
  Listing listing;
  for (auto& name : names) listing.emplace(upper(name), std::move(name));
  return listing;
}

FileSystem::Listing* FileSystem::listing_to_update(const std::string& directory) {
  if (Listing* known = known_listing(directory)) return known;
  // The listing may be cached under another spelling of the directory.
  auto id = directory_id(directory);
  if (!id) return nullptr;
  auto found = listings_.find(*id);
  return found == listings_.end() ? nullptr : &found->second;
}

void FileSystem::note_created(const std::string& resolved_path) {
  auto [parent, name] = split_parent(resolved_path);
  if (Listing* listing = listing_to_update(parent)) listing->emplace(upper(name), name);
}

void FileSystem::note_removed(const std::string& resolved_path) {
  auto [parent, name] = split_parent(resolved_path);
  Listing* listing = listing_to_update(parent);
  if (listing == nullptr) return;
  auto entry = listing->find(upper(name));
  if (entry != listing->end() && entry->second == name) listing->erase(entry);
}

void FileSystem::defer_stream(OutputFile* file) {
  if (std::find(deferred_streams_.begin(), deferred_streams_.end(), file) ==
      deferred_streams_.end()) {
    deferred_streams_.push_back(file);
  }
}

void FileSystem::forget_deferred_stream(OutputFile* file) {
  std::erase(deferred_streams_, file);
}

void FileSystem::complete_deferred_syncs() {
  if (deferred_files_.empty() && deferred_directories_.empty() && deferred_streams_.empty()) {
    return;
  }
  // Taken out first: the syncs below must not find them again.
  std::vector<OutputFile*> streams = std::move(deferred_streams_);
  deferred_streams_.clear();
  complete_deferred_file_syncs();
  const bool deferring = deferring_syncs_;
  deferring_syncs_ = false;
  struct Restore {
    FileSystem& fs;
    bool deferring;
    ~Restore() { fs.deferring_syncs_ = deferring; }
  } restore{*this, deferring};
  for (OutputFile* stream : streams) stream->sync();
}

void FileSystem::complete_deferred_file_syncs() {
  if (deferred_files_.empty() && deferred_directories_.empty()) return;
  std::vector<std::string> files = std::move(deferred_files_);
  std::vector<std::string> directories = std::move(deferred_directories_);
  std::vector<std::string> in_place = std::move(deferred_in_place_files_);
  deferred_files_.clear();
  deferred_directories_.clear();
  deferred_in_place_files_.clear();
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
  const size_t file_count = files.size();
  std::vector<std::string> paths = std::move(files);
  paths.insert(paths.end(), directories.begin(), directories.end());
  for (size_t i = 0; i < paths.size(); ++i) count_operation();
#ifdef __linux__
  // A file system synced whole costs about what one fsync costs, where
  // fsyncs in a row cost one disk flush each: past a single file the
  // barrier syncs each file system holding one of the files.
  if (paths.size() > 1) {
    // A file renamed or linked into its folder is on the folder's file
    // system (neither crosses file systems, nor replaces a mount point), so
    // the folders tell the file systems: only a file written in place may be
    // something mounted there, and is examined itself.
    std::vector<std::string> holders = directories;
    holders.insert(holders.end(), in_place.begin(), in_place.end());
    std::vector<dev_t> devices;
    for (const std::string& path : holders) {
      struct stat info;
      if (::stat(path.c_str(), &info) != 0) continue;  // replaced or removed since
      if (std::find(devices.begin(), devices.end(), info.st_dev) != devices.end()) continue;
      if (sync_through(path, ::syncfs)) devices.push_back(info.st_dev);
    }
    paths.clear();
  }
#endif
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i >= file_count) {
      sync_directory(paths[i]);
      continue;
    }
    sync_through(paths[i], ::fsync);
  }
}

void FileSystem::forget_listings() {
  listings_.clear();
  directory_ids_.clear();
}


FileSystem::FileSystem()
    : process_id_(static_cast<long>(::getpid())),
      fault_plan_(parse_fault_plan(std::getenv("ORVEX_FAULT_AT"), std::getenv("ORVEX_FAULT_KIND"))) {}

void kill_process_now() {
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

std::string FileSystem::resolve(std::string_view path) {
  std::string spelled = with_slashes(path);
  if (spelled.empty()) return spelled;

  // Most paths lie in a directory that exists as spelled: a file about to be
  // created, or one named in another case. Then only the last component
  // needs the listing, and a listing already cached spares even the check
  // that the directory is there; extracting or looking up thousands of
  // files would otherwise walk every component of every path. The walk
  // below gives the same answer for these paths (a directory that exists as
  // spelled keeps its spelling there too) and handles the rest.
  const size_t slash = spelled.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "" : slash == 0 ? "/" : spelled.substr(0, slash);
  const std::string name = slash == std::string::npos ? spelled : spelled.substr(slash + 1);
  const bool last_only =
      !name.empty() && name != "." && name != ".." && parent.find("//") == std::string::npos;
  const std::string directory = parent.empty() ? "." : parent;
  if (last_only) {
    if (const Listing* cached = known_listing(directory)) {
      // A name the listing holds as spelled, or not at all, keeps its
      // spelling: asking the system whether it exists as spelled would give
      // the same answer (a file made outside the program since the listing
      // was read is found as spelled either way).
      auto match = cached->find(upper(name));
      if (match == cached->end() || match->second == name) return spelled;
      return exists_as_spelled(spelled) ? spelled : join(parent, match->second);
    }
  }
  if (exists_as_spelled(spelled)) return spelled;
  if (last_only && exists_as_spelled(directory)) {
    if (const Listing* listing = cached_listing(directory)) {
      auto match = listing->find(upper(name));
      return match == listing->end() ? spelled : join(parent, match->second);
    }
  }

  std::string current = spelled.front() == '/' ? "/" : "";
  size_t start = 0;
  while (start <= spelled.size()) {
    size_t end = spelled.find('/', start);
    if (end == std::string::npos) end = spelled.size();
    std::string component = spelled.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string next = join(current, component);
    if (component == "." || component == ".." || exists_as_spelled(next)) {
      current = std::move(next);
      continue;
    }
    const Listing* listing = cached_listing(current.empty() ? "." : current);
    auto match = listing ? listing->find(upper(component)) : Listing::const_iterator{};
    if (listing && match != listing->end()) {
      current = join(current, match->second);
      continue;
    }
    // Nothing of that name: the rest of the path is new and keeps its spelling.
    current = std::move(next);
    if (start <= spelled.size()) current = join(current, spelled.substr(start));
    break;
  }
  return current;
}

std::optional<FileInfo> FileSystem::stat(std::string_view path) {
  if (has_nul(path)) return std::nullopt;
  std::string resolved = resolve(path);
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.size = static_cast<int64_t>(st.st_size);
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.modification_time =
      static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return info;
}

std::vector<std::string> FileSystem::list_directory(std::string_view path, bool keep_listing) {
  check_path(path);
  std::string resolved = resolve(path);
  DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str());
  if (dir == nullptr) fail_errno(path);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  int saved = errno;
  ::closedir(dir);
  if (saved != 0) {
    errno = saved;
    fail_errno(path);
  }
  // The entries just read are the listing the path rules would read next.
  if (keep_listing && known_listing(resolved.empty() ? "." : resolved) == nullptr) {
    if (auto id = directory_id(resolved.empty() ? "." : resolved)) {
      listings_.try_emplace(*id, listing_of(names));
    }
  }
  return names;
}

std::unique_ptr<InputFile> FileSystem::open_input(std::string_view path) {
  check_path(path);
  std::string resolved = resolve(path);
  // A FIFO in place of a game file would block the read until some writer
  // came, a device could read forever: only regular files are read. The
  // kind is checked before opening (opening a device can have effects of
  // its own), and again on the open file, in case the name changed hands in
  // between; that open does not wait for a FIFO's writer.
  auto refuse = [&] { throw SystemError(std::string(path) + ": not a regular file"); };
  struct stat st;
  if (::stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuse();
  int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) fail_errno(path);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse();
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<InputFile>(fd, std::string(path));
}

std::unique_ptr<OutputFile> FileSystem::open_output(std::string_view path, WriteMode mode,
                                                    Sync sync) {
  check_path(path);
  return std::make_unique<PosixOutputFile>(*this, resolve(path), mode, sync);
}

void FileSystem::remove_stale_temporaries(const std::string& directory, const std::string& name) {
  auto found = temporaries_.find(listing_key(directory));
  if (found == temporaries_.end()) {
    // The directory is read once, the first time a file is written into it.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        if (looks_temporary(entry->d_name)) names.emplace_back(entry->d_name);
      }
      ::closedir(dir);
    }
    found = temporaries_.emplace(listing_key(directory), std::move(names)).first;
  }
  auto& names = found->second;
  for (auto it = names.begin(); it != names.end();) {
    long owner = temporary_owner(*it, name);
    if (owner >= 0 && is_stale_owner(owner, process_id_)) {
      // Unlinking a name never follows it: a planted link goes, what it
      // points to stays.
      ::unlink(join(directory, *it).c_str());
      it = names.erase(it);
    } else {
      ++it;
    }
  }
}

void FileSystem::make_directory(std::string_view path, int permissions) {
  check_path(path);
  std::string resolved = resolve(path);
  count_operation();
  if (::mkdir(resolved.c_str(), static_cast<mode_t>(permissions)) != 0) fail_errno(path);
  note_created(resolved);
}

void FileSystem::remove_file(std::string_view path) {
  check_path(path);
  std::string resolved = resolve(path);
  count_operation();
  if (::unlink(resolved.c_str()) != 0) fail_errno(path);
  note_removed(resolved);
}

// Removing or moving a directory changes what its spellings, and those of
// everything below it, name; and a new directory may later get the identity
// of a removed one. Both are rare, so every listing is dropped then.
void FileSystem::remove_directory(std::string_view path) {
  check_path(path);
  std::string resolved = resolve(path);
  count_operation();
  if (::rmdir(resolved.c_str()) != 0) fail_errno(path);
  forget_listings();
}

void FileSystem::rename(std::string_view from, std::string_view to) {
  check_path(from);
  check_path(to);
  std::string source = resolve(from);
  std::string target = resolve(to);
  struct stat st;
  const bool directory = ::lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  count_operation();
  if (::rename(source.c_str(), target.c_str()) != 0) fail_errno(from);
  if (directory) {
    forget_listings();
  } else {
    note_removed(source);
    note_created(target);
  }
}

void FileSystem::add_owner_write(std::string_view path) {
  check_path(path);
  std::string resolved = resolve(path);
  // Opened without following a link; O_NONBLOCK keeps a FIFO from blocking.
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    if (errno == ELOOP) return;  // a symbolic link
    if (errno != EACCES) fail_errno(path);
    // Not readable: examined by name instead.
    if (::lstat(resolved.c_str(), &st) != 0) fail_errno(path);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & S_IWUSR)) return;
    if (::chmod(resolved.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) fail_errno(path);
    return;
  }
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode) && st.st_nlink == 1 && !(st.st_mode & S_IWUSR)) {
    ok = ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
  }
  int saved = errno;
  ::close(fd);
  if (!ok) {
    errno = saved;
    fail_errno(path);
  }
}

bool FileSystem::same_file(std::string_view a, std::string_view b) {
  struct stat first, second;
  return !has_nul(a) && !has_nul(b) && ::stat(resolve(a).c_str(), &first) == 0 && ::stat(resolve(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void FileSystem::set_times(std::string_view path, double access_time, double modification_time) {
  check_path(path);
  std::string resolved = resolve(path);
  auto to_timespec = [](double t) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(t);
    ts.tv_nsec = static_cast<long>((t - static_cast<double>(ts.tv_sec)) * 1e9);
    return ts;
  };
  timespec times[2] = {to_timespec(access_time), to_timespec(modification_time)};
  if (::utimensat(AT_FDCWD, resolved.c_str(), times, 0) != 0) fail_errno(path);
}

bool FileSystem::is_stream(std::string_view path) {
  struct stat st;
  return !has_nul(path) && ::stat(resolve(path).c_str(), &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

bool FileSystem::can_write(std::string_view path) {
  return !has_nul(path) && ::access(resolve(path).c_str(), W_OK) == 0;
}

}  // namespace orvex::platform
