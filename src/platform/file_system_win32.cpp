// The file system on Windows, with the games' path rules on top.
//
// Windows itself matches names case-insensitively and takes "/" as well as
// "\" between components, so paths go to the system as they are given and no
// listing has to be read to open a file; resolve() walks the components only
// to report the spelling on disk. With no listing cache there is nothing for
// forget_listings() to drop.
//
// Names are ISO 8859-1 and reach the wide API through platform/latin1.h. An
// entry whose name has characters outside that set is reported under its
// short (8.3) name when the volume keeps one, so that it can still be opened.
//
// Failures carry the same texts as on POSIX systems ("No such file or
// directory", "Permission denied", ...) for the errors both systems share,
// so that messages read the same everywhere.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <streambuf>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/latin1.h"

namespace orvex::platform {

namespace {

// The texts POSIX systems give for the same conditions.
const char* posix_text(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_DIR_NOT_EMPTY:
      return "Directory not empty";
    case ERROR_DIRECTORY:
      return "Not a directory";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_NOT_SAME_DEVICE:
      return "Invalid cross-device link";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    case ERROR_INVALID_HANDLE:
      return "Bad file descriptor";
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_BUSY:
      return "Device or resource busy";
    // No POSIX system refuses a file because another program has it open;
    // Windows does, and the user has to know which of the two it is.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return "File in use by another process";
    default:
      return nullptr;
  }
}

std::string describe(DWORD code) {
  if (const char* text = posix_text(code)) return text;
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) text = wide_to_latin1(std::wstring_view(message, length));
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

[[noreturn]] void fail_code(std::string_view path, DWORD code) {
  throw SystemError(std::string(path) + ": " + describe(code));
}

// Fails with the last error of the calling thread; call it before anything
// else can overwrite that error.
[[noreturn]] void fail_last(std::string_view path) { fail_code(path, GetLastError()); }

std::string with_slashes(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::wstring wide(std::string_view path) { return latin1_to_wide(path.empty() ? "." : path); }

// The name under which an entry is reported: its own, or its short name
// when its own does not fit in ISO 8859-1.
std::string entry_name(const WIN32_FIND_DATAW& entry) {
  std::wstring_view name = entry.cFileName;
  if (!fits_latin1(name) && entry.cAlternateFileName[0] != L'\0') {
    return wide_to_latin1(entry.cAlternateFileName);
  }
  return wide_to_latin1(name);
}

DWORD attributes_of(std::string_view path) { return GetFileAttributesW(wide(path).c_str()); }

bool is_directory_attribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Seconds since 1970 from Windows' 100-nanosecond ticks since 1601.
constexpr int64_t kEpochTicks = 116444736000000000LL;

double seconds_of(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return static_cast<double>(static_cast<int64_t>(ticks.QuadPart) - kEpochTicks) / 1e7;
}

FILETIME filetime_of(double seconds) {
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(static_cast<int64_t>(seconds * 1e7 + 0.5) + kEpochTicks);
  FILETIME time;
  time.dwLowDateTime = ticks.LowPart;
  time.dwHighDateTime = ticks.HighPart;
  return time;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_handle(std::string_view path, DWORD access, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(wide(path).c_str(), access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

InputFile::~InputFile() { _close(fd_); }

size_t InputFile::read(char* buffer, size_t count) {
  DWORD done = 0;
  const auto asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
  if (!ReadFile(handle_of(fd_), buffer, asked, &done, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    fail_code(path_, code);
  }
  return done;
}

void InputFile::seek(int64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (position < 0 || !SetFilePointerEx(handle_of(fd_), to, nullptr, FILE_BEGIN)) {
    fail_code(path_, position < 0 ? ERROR_NEGATIVE_SEEK : GetLastError());
  }
}

namespace {

// The buffer of an output stream on a file handle (platform/text_file.h
// turns line feeds into the line breaks of text files).
class HandleBuffer : public std::streambuf {
 public:
  HandleBuffer() : buffer_(new char[kSize]) { setp(buffer_.get(), buffer_.get() + kSize); }
  HandleBuffer(const HandleBuffer&) = delete;
  HandleBuffer& operator=(const HandleBuffer&) = delete;
  ~HandleBuffer() override { close(); }

  void open(HANDLE handle) { handle_ = handle; }
  HANDLE handle() const { return handle_; }

  // Writes what is buffered, makes it durable when asked, and closes the
  // handle; the error code of the first write or step that failed, or 0.
  DWORD close(bool sync = false) {
    if (handle_ == INVALID_HANDLE_VALUE) return error_;
    flush_buffer();
    DWORD error = error_;
    if (error == 0 && sync && !FlushFileBuffers(handle_)) error = GetLastError();
    if (!CloseHandle(handle_) && error == 0) error = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return error;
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
    if (error_ != 0) return false;  // nothing more after the first failure
    if (handle_ == INVALID_HANDLE_VALUE) {
      error_ = ERROR_INVALID_HANDLE;
      return false;
    }
    while (size > 0) {
      DWORD done = 0;
      const auto piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      if (!WriteFile(handle_, data, piece, &done, nullptr)) {
        error_ = GetLastError();
        return false;
      }
      if (done == 0) {
        error_ = ERROR_DISK_FULL;
        return false;
      }
      data += done;
      size -= done;
    }
    return true;
  }

  std::unique_ptr<char[]> buffer_;  // not cleared: only written parts are read
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
};

// The file a kReplace write goes to before it takes the target's place:
// beside the target, so that the final move stays on one volume, and created
// exclusively, so that it never truncates or follows anything already there.
HANDLE create_beside(const std::string& target, std::string& written_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    written_path = target + ".orvex-part" + (attempt == 0 ? "" : std::to_string(attempt));
    HANDLE handle = open_handle(written_path, GENERIC_WRITE, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) fail_code(target, code);
  }
  fail_code(target, ERROR_FILE_EXISTS);
}

// Makes the file read-only, or writable again: the one permission Windows
// keeps in a file's attributes is whether its owner may write it.
bool apply_write_permission(const std::string& path, int permissions) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  DWORD wanted = (permissions & 0200) != 0 ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}
                                           : attributes | FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return true;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(wide(path).c_str(), wanted) != 0;
}

class WinOutputFile : public OutputFile {
 public:
  // A new file that `handle` has just created exclusively.
  WinOutputFile(std::string target, HANDLE handle, int permissions)
      : OutputFile(std::move(target)), out_(&buffer_), permissions_(permissions) {
    created_ = true;
    buffer_.open(handle);
  }

  // kReplace here always means replacing a file that exists: a new target
  // is created through the constructor above (FileSystem::open_output).
  WinOutputFile(std::string target, WriteMode mode, int permissions)
      : OutputFile(std::move(target)), out_(&buffer_) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (mode) {
      case WriteMode::kReplace:
        renaming_ = true;
        handle = create_beside(path_, written_path_);
        break;
      case WriteMode::kTruncate:
      case WriteMode::kAppend:
      case WriteMode::kInPlace: {
        const bool existed = attributes_of(path_) != INVALID_FILE_ATTRIBUTES;
        const DWORD access = mode == WriteMode::kAppend ? FILE_APPEND_DATA : GENERIC_WRITE;
        const DWORD disposition = mode == WriteMode::kTruncate ? CREATE_ALWAYS : OPEN_ALWAYS;
        handle = open_handle(path_, access, disposition);
        if (handle == INVALID_HANDLE_VALUE) fail_last(path_);
        if (!existed) permissions_ = permissions;
        break;
      }
    }
    buffer_.open(handle);
  }

  ~WinOutputFile() override {
    if (closed_) return;
    buffer_.close();
    discard();
  }

  std::ostream& stream() override { return out_; }

  void close() override {
    if (closed_) return;
    closed_ = true;
    out_.flush();
    const bool stream_ok = out_.good();
    DWORD error = buffer_.close(renaming_);
    if (error == 0 && !stream_ok) error = ERROR_WRITE_FAULT;
    if (error != 0) {
      discard();
      fail_code(path_, error);
    }
    if (renaming_ &&
        !MoveFileExW(wide(written_path_).c_str(), wide(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = GetLastError();
      DeleteFileW(wide(written_path_).c_str());
      fail_code(path_, error);
    }
    if ((permissions_ & 0200) == 0) apply_write_permission(path_, permissions_);
  }

 private:
  // Removes what an unfinished kReplace file wrote: the file beside the
  // target, or the target itself when this file created it.
  void discard() {
    if (renaming_) {
      DeleteFileW(wide(written_path_).c_str());
    } else if (created_) {
      DeleteFileW(wide(path_).c_str());
    }
  }

  std::string written_path_;
  HandleBuffer buffer_;
  std::ostream out_;
  int permissions_ = 0666;  // applied when closed, for files this one created
  bool renaming_ = false;   // kReplace over an existing file
  bool created_ = false;    // kReplace of a new file, written directly
  bool closed_ = false;
};

}  // namespace

void FileSystem::forget_listings() {}

std::string FileSystem::resolve(std::string_view path) {
  const std::string spelled = with_slashes(path);
  if (spelled.empty()) return spelled;

  // The fixed start of the path: "//server/share", a drive "X:", a root "/".
  std::string current;
  size_t start = 0;
  if (spelled.rfind("//", 0) == 0) {
    size_t server_end = spelled.find('/', 2);
    size_t share_end = server_end == std::string::npos ? server_end : spelled.find('/', server_end + 1);
    if (share_end == std::string::npos) return spelled;
    current = spelled.substr(0, share_end);
    start = share_end;
  } else if (spelled.size() >= 2 && spelled[1] == ':') {
    current = spelled.substr(0, 2);
    start = 2;
  }
  if (start < spelled.size() && spelled[start] == '/') {
    current += '/';
    ++start;
  }

  while (start <= spelled.size()) {
    size_t end = spelled.find('/', start);
    if (end == std::string::npos) end = spelled.size();
    std::string component = spelled.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string next = current.empty() || current.back() == '/' || current.back() == ':'
                           ? current + component
                           : current + "/" + component;
    if (component == "." || component == ".." ||
        component.find_first_of("*?") != std::string::npos) {
      current = std::move(next);
      continue;
    }
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide(next).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      // Nothing of that name: the rest of the path is new and keeps its spelling.
      current = start <= spelled.size() ? next + "/" + spelled.substr(start) : next;
      return current;
    }
    FindClose(search);
    current = next.substr(0, next.size() - component.size()) + entry_name(entry);
  }
  return current;
}

std::optional<FileInfo> FileSystem::stat(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  DWORD attributes = data.dwFileAttributes;
  FILETIME written = data.ftLastWriteTime;
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: the facts are those of what it leads to, as stat() gives them.
    HANDLE handle = open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    attributes = info.dwFileAttributes;
    written = info.ftLastWriteTime;
    size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  FileInfo info;
  info.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.size = info.is_directory ? 0 : static_cast<int64_t>(size);
  info.modification_time = seconds_of(written);
  return info;
}

std::vector<std::string> FileSystem::list_directory(std::string_view path) {
  std::string pattern = path.empty() ? std::string(".") : std::string(path);
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide(pattern).c_str(), &entry);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // The root of a drive has no "." and "..": an empty one has no entries.
    if (code == ERROR_FILE_NOT_FOUND) return names;
    fail_code(path, code);
  }
  do {
    names.push_back(entry_name(entry));
  } while (FindNextFileW(search, &entry));
  DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) fail_code(path, code);
  return names;
}

std::unique_ptr<InputFile> FileSystem::open_input(std::string_view path) {
  HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) fail_last(path);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    fail_code(path, ERROR_TOO_MANY_OPEN_FILES);
  }
  return std::make_unique<InputFile>(fd, std::string(path));
}

std::unique_ptr<OutputFile> FileSystem::open_new_output(std::string_view path, int permissions) {
  const std::string target(path);
  HANDLE handle = open_handle(target, GENERIC_WRITE, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return nullptr;
    // A directory of that name refuses access rather than saying it exists.
    if (code == ERROR_ACCESS_DENIED && attributes_of(target) != INVALID_FILE_ATTRIBUTES) {
      return nullptr;
    }
    fail_code(target, code);
  }
  return std::make_unique<WinOutputFile>(target, handle, permissions);
}

std::unique_ptr<OutputFile> FileSystem::open_output(std::string_view path, WriteMode mode,
                                                    int permissions) {
  if (mode == WriteMode::kReplace) {
    // A target that does not exist yet has no old contents to protect, so
    // it is written directly (see file_system_posix.cpp).
    if (auto created = open_new_output(path, permissions)) return created;
  }
  return std::make_unique<WinOutputFile>(std::string(path), mode, permissions);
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

void FileSystem::make_directory(std::string_view path, int /*permissions*/) {
  // Windows keeps no permissions on directories that this program could set.
  if (!CreateDirectoryW(wide(path).c_str(), nullptr)) fail_last(path);
}

void FileSystem::remove_file(std::string_view path) {
  const std::wstring name = wide(path);
  if (DeleteFileW(name.c_str())) return;
  DWORD code = GetLastError();
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (code == ERROR_ACCESS_DENIED && is_directory_attribute(attributes)) {
    throw SystemError(std::string(path) + ": Is a directory");
  }
  // A read-only file can be removed on POSIX systems, where only the
  // directory's permissions count; the same is done here.
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (DeleteFileW(name.c_str())) return;
    code = GetLastError();
    SetFileAttributesW(name.c_str(), attributes);
  }
  fail_code(path, code);
}

void FileSystem::remove_directory(std::string_view path) {
  if (!RemoveDirectoryW(wide(path).c_str())) fail_last(path);
}

void FileSystem::rename(std::string_view from, std::string_view to) {
  const std::wstring source = wide(from);
  // An existing target keeps its spelling, as on POSIX systems.
  const std::wstring target = wide(resolve(to));
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  DWORD code = GetLastError();
  // A directory takes the place of an empty one, as rename() does on POSIX
  // systems; Windows only ever replaces files.
  if ((code == ERROR_ACCESS_DENIED || code == ERROR_ALREADY_EXISTS) &&
      is_directory_attribute(GetFileAttributesW(source.c_str())) &&
      is_directory_attribute(GetFileAttributesW(target.c_str()))) {
    if (!RemoveDirectoryW(target.c_str())) fail_last(from);
    if (MoveFileExW(source.c_str(), target.c_str(), 0)) return;
    code = GetLastError();
    CreateDirectoryW(target.c_str(), nullptr);
  }
  fail_code(from, code);
}

void FileSystem::set_permissions(std::string_view path, int permissions) {
  if (!apply_write_permission(std::string(path), permissions)) fail_last(path);
}

void FileSystem::set_times(std::string_view path, double access_time, double modification_time) {
  HANDLE handle =
      open_handle(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) fail_last(path);
  const FILETIME accessed = filetime_of(access_time);
  const FILETIME modified = filetime_of(modification_time);
  bool ok = SetFileTime(handle, nullptr, &accessed, &modified) != 0;
  DWORD code = GetLastError();
  CloseHandle(handle);
  if (!ok) fail_code(path, code);
}

bool FileSystem::can_write(std::string_view path) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  // Opening it for writing (without writing) also finds a file that another
  // program holds open without sharing, as a running game holds its tables.
  HANDLE handle = open_handle(path, GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace orvex::platform
