// The file system on POSIX systems, with the games' path rules on top.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <streambuf>

#include "platform/failure.h"

namespace orvex::platform {

char upper_char(char c) {
  auto b = static_cast<unsigned char>(c);
  if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xF6) || (b >= 0xF8 && b <= 0xFE)) {
    return static_cast<char>(b - 0x20);
  }
  return c;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper_char(c);
  return result;
}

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
    ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) fail_errno(path_);
  }
}

void InputFile::seek(int64_t position) {
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) fail_errno(path_);
}

namespace {

// The buffer of an output stream on a file descriptor, which std::filebuf
// cannot take: a file created with O_EXCL is written through the descriptor
// that created it rather than opened a second time.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer() : buffer_(new char[kSize]) { setp(buffer_.get(), buffer_.get() + kSize); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
  ~DescriptorBuffer() override { close(); }

  void open(int fd) { fd_ = fd; }
  // Writes what is buffered and closes the descriptor; false (with errno
  // set) when either fails.
  bool close() {
    if (fd_ < 0) return true;
    bool ok = flush_buffer();
    int saved = errno;
    if (::close(fd_) != 0 && ok) {
      ok = false;
      saved = errno;
    }
    fd_ = -1;
    errno = saved;
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!flush_buffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    const auto size = static_cast<size_t>(count);
    if (size > static_cast<size_t>(epptr() - pptr())) {
      if (!flush_buffer()) return 0;
      // Large pieces go out at once instead of through the buffer.
      if (size >= kSize) return write_all(data, size) ? count : 0;
    }
    std::memcpy(pptr(), data, size);
    pbump(static_cast<int>(size));
    return count;
  }

  int sync() override { return flush_buffer() ? 0 : -1; }

 private:
  static constexpr size_t kSize = 16384;

  bool flush_buffer() {
    const auto size = static_cast<size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kSize);
    return size == 0 || write_all(buffer_.get(), size);
  }

  bool write_all(const char* data, size_t size) {
    if (fd_ < 0) {
      errno = EBADF;
      return false;
    }
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  std::unique_ptr<char[]> buffer_;  // not cleared: only written parts are read
  int fd_ = -1;
};

}  // namespace

class PosixOutputFile : public OutputFile {
 public:
  // A new file that `fd` has just created exclusively.
  PosixOutputFile(FileSystem& fs, std::string target, int fd)
      : OutputFile(std::move(target)), fs_(fs), out_(&buffer_) {
    created_ = true;
    written_path_ = path_;
    buffer_.open(fd);
    fs_.note_created(path_);
  }

  // kReplace here always means replacing a file that exists: a new target
  // is created through the constructor above (FileSystem::open_output).
  PosixOutputFile(FileSystem& fs, std::string target, WriteMode mode, int permissions)
      : OutputFile(std::move(target)), fs_(fs), out_(&buffer_) {
    bool existed = true;
    if (mode == WriteMode::kReplace) {
      renaming_ = true;
    } else {
      existed = exists_as_spelled(path_);
    }
    written_path_ = renaming_ ? path_ + ".orvex-part" : path_;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    switch (mode) {
      case WriteMode::kReplace:
      case WriteMode::kTruncate: flags |= O_TRUNC; break;
      case WriteMode::kAppend: flags |= O_APPEND; break;
      case WriteMode::kInPlace: break;  // overwritten from the start, not truncated
    }
    int fd = ::open(written_path_.c_str(), flags, 0666);
    if (fd < 0) fail_errno(path_);
    buffer_.open(fd);
    struct stat old;
    if (renaming_ && ::stat(path_.c_str(), &old) == 0) {
      // The replacement keeps the permissions of the file it replaces, as a
      // file overwritten in place would.
      ::chmod(written_path_.c_str(), old.st_mode & 07777);
    } else if (!existed && permissions != 0666) {
      ::chmod(written_path_.c_str(), static_cast<mode_t>(permissions));
    }
    if (!existed) fs_.note_created(path_);
  }

  ~PosixOutputFile() override {
    if (closed_) return;
    buffer_.close();
    discard();
  }

  std::ostream& stream() override { return out_; }

  void close() override {
    if (closed_) return;
    closed_ = true;
    out_.flush();
    bool ok = out_.good();
    int saved = errno;
    if (!buffer_.close() && ok) {
      ok = false;
      saved = errno;
    }
    if (!ok) {
      discard();
      errno = saved ? saved : EIO;
      fail_errno(path_);
    }
    if (renaming_) {
      if (::rename(written_path_.c_str(), path_.c_str()) != 0) {
        saved = errno;
        ::unlink(written_path_.c_str());
        errno = saved;
        fail_errno(path_);
      }
      fs_.note_created(path_);
    }
  }

 private:
  // Removes what an unfinished kReplace file wrote: the file beside the
  // target, or the target itself when this file created it.
  void discard() {
    if (renaming_) {
      ::unlink(written_path_.c_str());
    } else if (created_) {
      ::unlink(path_.c_str());
      fs_.note_removed(path_);
    }
  }

  FileSystem& fs_;
  std::string written_path_;
  DescriptorBuffer buffer_;
  std::ostream out_;
  bool renaming_ = false;  // kReplace over an existing file
  bool created_ = false;   // kReplace of a new file, written directly
  bool closed_ = false;
};

const FileSystem::Listing* FileSystem::cached_listing(const std::string& directory) {
  std::string key = listing_key(directory);
  auto found = listings_.find(key);
  if (found != listings_.end()) return &found->second;
  DIR* dir = ::opendir(key.c_str());
  if (dir == nullptr) return nullptr;
  Listing listing;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  // When several entries differ only in case, the smallest spelling wins, so
  // that the choice does not depend on the order of the directory.
  std::sort(names.begin(), names.end());
  for (auto& name : names) listing.emplace(upper(name), name);
  return &listings_.emplace(key, std::move(listing)).first->second;
}

void FileSystem::note_created(const std::string& resolved_path) {
  auto [parent, name] = split_parent(resolved_path);
  auto found = listings_.find(listing_key(parent));
  if (found != listings_.end()) found->second.emplace(upper(name), name);
}

void FileSystem::note_removed(const std::string& resolved_path) {
  auto [parent, name] = split_parent(resolved_path);
  auto found = listings_.find(listing_key(parent));
  if (found == listings_.end()) return;
  auto entry = found->second.find(upper(name));
  if (entry != found->second.end() && entry->second == name) found->second.erase(entry);
  forget_subtree(resolved_path);
}

void FileSystem::forget_subtree(const std::string& resolved_path) {
  std::string key = listing_key(resolved_path);
  std::string below = key == "/" ? key : key + "/";
  for (auto it = listings_.begin(); it != listings_.end();) {
    if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
      it = listings_.erase(it);
    } else {
      ++it;
    }
  }
}

void FileSystem::forget_listings() { listings_.clear(); }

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
    auto cached = listings_.find(listing_key(directory));
    if (cached != listings_.end()) {
      // A name the listing holds as spelled, or not at all, keeps its
      // spelling: asking the system whether it exists as spelled would give
      // the same answer (a file made outside the program since the listing
      // was read is found as spelled either way).
      auto match = cached->second.find(upper(name));
      if (match == cached->second.end() || match->second == name) return spelled;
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

std::vector<std::string> FileSystem::list_directory(std::string_view path) {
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
  return names;
}

std::unique_ptr<InputFile> FileSystem::open_input(std::string_view path) {
  std::string resolved = resolve(path);
  int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno(path);
  return std::make_unique<InputFile>(fd, std::string(path));
}

std::unique_ptr<OutputFile> FileSystem::open_new_output(std::string_view path, int permissions) {
  std::string resolved = resolve(path);
  int fd = ::open(resolved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return nullptr;
    fail_errno(resolved);
  }
  if (permissions != 0666) ::chmod(resolved.c_str(), static_cast<mode_t>(permissions));
  return std::make_unique<PosixOutputFile>(*this, std::move(resolved), fd);
}

std::unique_ptr<OutputFile> FileSystem::open_output(std::string_view path, WriteMode mode,
                                                    int permissions) {
  if (mode == WriteMode::kReplace) {
    // A target that does not exist yet has no old contents to protect, so
    // it is written directly: writing beside it and renaming costs about as
    // much again as writing a small file. It is created exclusively, so
    // that a file appearing meanwhile still goes through the rename.
    if (auto created = open_new_output(path, permissions)) return created;
  }
  return std::make_unique<PosixOutputFile>(*this, resolve(path), mode, permissions);
}

std::string FileSystem::read_file(std::string_view path) {
  auto file = open_input(path);
  std::string contents;
  char buffer[65536];
  for (;;) {
    size_t n = file->read(buffer, sizeof buffer);
    if (n == 0) break;
    contents.append(buffer, n);
  }
  return contents;
}

void FileSystem::make_directory(std::string_view path, int permissions) {
  std::string resolved = resolve(path);
  if (::mkdir(resolved.c_str(), static_cast<mode_t>(permissions)) != 0) fail_errno(path);
  note_created(resolved);
}

void FileSystem::remove_file(std::string_view path) {
  std::string resolved = resolve(path);
  if (::unlink(resolved.c_str()) != 0) fail_errno(path);
  note_removed(resolved);
}

void FileSystem::remove_directory(std::string_view path) {
  std::string resolved = resolve(path);
  if (::rmdir(resolved.c_str()) != 0) fail_errno(path);
  note_removed(resolved);
}

void FileSystem::rename(std::string_view from, std::string_view to) {
  std::string source = resolve(from);
  std::string target = resolve(to);
  if (::rename(source.c_str(), target.c_str()) != 0) fail_errno(from);
  note_removed(source);
  note_created(target);
  // A directory moved over an existing (empty) one brings its own entries.
  forget_subtree(target);
}

void FileSystem::set_permissions(std::string_view path, int permissions) {
  std::string resolved = resolve(path);
  if (::chmod(resolved.c_str(), static_cast<mode_t>(permissions)) != 0) fail_errno(path);
}

void FileSystem::set_times(std::string_view path, double access_time, double modification_time) {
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

bool FileSystem::can_write(std::string_view path) {
  return ::access(resolve(path).c_str(), W_OK) == 0;
}

}  // namespace orvex::platform
