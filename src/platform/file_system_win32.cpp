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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <streambuf>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/latin1.h"
#include "platform/output_buffer.h"
#include "platform/temporary_name.h"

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

// Paths this long are given to the system in the long form "\\?\C:\..."
// ("\\?\UNC\server\share\..."), which the wide API takes up to 32,767
// characters, so that deep mod folders work. The limit is that of a
// directory being created (MAX_PATH less room for an 8.3 name), the lowest
// of the API's limits. The long form is taken literally by the system, so it
// is made from the full path, in which "/" has become "\" and "." and ".."
// are resolved as the short form would resolve them.
constexpr size_t kLongPath = MAX_PATH - 12;

std::wstring wide(std::string_view path) {
  std::wstring name = latin1_to_wide(path.empty() ? "." : path);
  if (name.rfind(L"\\\\?\\", 0) == 0 || name.rfind(L"\\\\.\\", 0) == 0) return name;
  // A short relative path may be long in full, below a deep current folder.
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length < kLongPath) return name;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return name;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return name;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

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

// What the system knows of the file or directory at `path`, through a link
// what the link leads to; nothing when it cannot be opened.
std::optional<BY_HANDLE_FILE_INFORMATION> information_of(std::string_view path) {
  HANDLE handle = open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return info;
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

// The buffer of an output stream on a file handle (platform/output_buffer.h).
// (platform/text_file.h turns line feeds into the line breaks of text files
// on top of it.)
class HandleBuffer : public OutputBuffer {
 public:
  HandleBuffer() = default;
  ~HandleBuffer() override { abandon(); }

  void open(HANDLE handle) { handle_ = handle; }
  HANDLE handle() const { return handle_; }
  // Bytes handed to the system so far.
  int64_t written() const { return written_; }
  // The error code of the first write or close that failed, or 0.
  DWORD error() const { return error_; }
  // Closes the handle; false when that fails.
  bool close_handle() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    bool ok = CloseHandle(handle_) != 0;
    if (!ok && error_ == 0) error_ = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }
  // Closes the handle without writing what is buffered.
  void abandon() {
    discard();
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 protected:
  bool write_all(const char* data, size_t size) override {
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
      written_ += done;
    }
    return true;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  int64_t written_ = 0;
  DWORD error_ = 0;
};

// A device rather than a file: "NUL", "CON", "COM1" (also with a folder or
// an extension, as Windows reads such names), "\\.\pipe\name".
bool is_device_path(std::string_view path) {
  const std::wstring name = wide(path);
  wchar_t full[MAX_PATH];
  DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
  return length >= 4 && length < MAX_PATH && std::wstring_view(full, 4) == L"\\\\.\\";
}

// What a name holds, without following a link; and, through a link, what
// the link shows.
struct Found {
  bool exists = false;        // something has the name, a dangling link too
  bool is_link = false;       // a link (reparse point) or a file of several names
  bool has_old = false;       // there is a file or directory to be shown
  bool old_is_directory = false;
  DWORD attributes = 0;       // of the name itself
};

Found examine(const std::string& path) {
  Found found;
  const std::wstring name = wide(path);
  found.attributes = GetFileAttributesW(name.c_str());
  if (found.attributes == INVALID_FILE_ATTRIBUTES) return found;
  found.exists = true;
  found.is_link = (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  DWORD shown = found.attributes;
  if (found.is_link) {
    // What the link leads to, if anything.
    HANDLE handle = CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return found;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) shown = info.dwFileAttributes;
    CloseHandle(handle);
  } else if ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks > 1) {
        found.is_link = true;
      }
      CloseHandle(handle);
    }
  }
  found.has_old = true;
  found.old_is_directory = (shown & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return found;
}

// A system call that cannot create a file in a directory for want of
// permission: the case in which a writable target is written in place.
bool refused_by_directory(DWORD code) { return code == ERROR_ACCESS_DENIED; }

// True when the temporary files of process `pid` can be nothing but the
// leftovers of a killed run.
bool is_stale_owner(long pid, long own) {
  if (pid <= 0 || pid == own) return false;
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD status = 0;
  bool ended = GetExitCodeProcess(process, &status) && status != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

std::pair<std::string, std::string> split_parent(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return {".", path};
  if (separator == 0) return {path.substr(0, 1), path.substr(1)};
  return {path.substr(0, separator), path.substr(separator + 1)};
}

// The read-only attribute goes before a file is replaced or removed: on
// POSIX systems a read-only file can be, and the file that takes its place
// is the owner's to write. Returns the attributes to put back when the
// operation fails.
DWORD clear_read_only(const std::wstring& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    return attributes;
  }
  return INVALID_FILE_ATTRIBUTES;
}

// Moves `from` over `to`, replacing a file there (MoveFileEx semantics: in
// one step on the same volume); the error code, or 0.
DWORD replace_by_rename(const std::string& from, const std::string& to, bool write_through) {
  const std::wstring source = wide(from);
  const std::wstring target = wide(to);
  const DWORD restore = clear_read_only(target);
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (write_through ? MOVEFILE_WRITE_THROUGH : 0);
  if (MoveFileExW(source.c_str(), target.c_str(), flags)) return 0;
  DWORD code = GetLastError();
  if (restore != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target.c_str(), restore);
  return code;
}

}  // namespace

class WinOutputFile : public OutputFile {
 public:
  WinOutputFile(FileSystem& fs, std::string target, WriteMode mode, Sync sync)
      : OutputFile(std::move(target)), fs_(fs), mode_(mode), sync_(sync), out_(&buffer_) {
    auto [directory, name] = split_parent(path_);
    directory_ = directory;
    name_ = name;
    if (is_device_path(path_)) {
      // What the program produces replaces a file; a device would take the
      // data and no file would result.
      if (mode_ == WriteMode::kReplace) throw SystemError(path_ + ": not a regular file");
      open_stream_device();
      return;
    }
    const Found found = examine(path_);
    if (found.has_old && found.old_is_directory) {
      throw SystemError(path_ + ": Is a directory");
    }
    if (mode_ == WriteMode::kAppend && found.exists && !found.is_link) {
      open_existing(FILE_APPEND_DATA, nullptr);
      return;
    }
    fs_.remove_stale_temporaries(directory_, name_);
    if (DWORD code = create_temporary(); code != 0) {
      if (!refused_by_directory(code) || !found.exists) fail_code(path_, code);
      if (!found.is_link) clear_read_only(wide(path_));
      open_existing(mode_ == WriteMode::kAppend ? FILE_APPEND_DATA : GENERIC_WRITE,
                    describe(code).c_str());
      return;
    }
    if (found.has_old && !found.is_link) {
      // Hidden and system files stay so; the read-only attribute does not
      // pass on (the file written is the owner's to write).
      const DWORD kept = found.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
      if (kept != 0) SetFileAttributesW(wide(temporary_).c_str(), kept);
    }
    if (mode_ == WriteMode::kAppend) copy_old_contents(found.has_old);
    if (mode_ != WriteMode::kReplace) put_in_place();
  }

  ~WinOutputFile() override {
    if (closed_) return;
    if (device_ || in_place()) {
      // A target written in place that is not finished: what reached the
      // disk stays, nothing more is written.
      buffer_.abandon();
    } else if (mode_ == WriteMode::kReplace) {
      buffer_.abandon();
      DeleteFileW(wide(temporary_).c_str());
    } else {
      // The log and appended files keep what was written.
      buffer_.flush_all();
      buffer_.abandon();
    }
  }

  std::ostream& stream() override { return out_; }

  void close() override {
    if (closed_) return;
    closed_ = true;
    const bool renaming = mode_ == WriteMode::kReplace && !in_place() && !device_;
    try {
      finish(renaming);
    } catch (...) {
      buffer_.abandon();
      if (renaming && !renamed_) DeleteFileW(wide(temporary_).c_str());
      throw;
    }
  }

  void sync() override {
    if (closed_) return;
    if (!device_) fs_.count_operation();
    if (!buffer_.flush_all() || !out_.good()) {
      fail_code(path_, buffer_.error() != 0 ? buffer_.error() : ERROR_WRITE_FAULT);
    }
    if (!device_ && !FlushFileBuffers(buffer_.handle())) fail_last(path_);
  }

 private:
  // Writes what is left, then makes the file durable and puts it in place
  // as the mode says; throws at the first step that fails. The operations
  // counted are those of POSIX systems: the rename that writes through
  // stands for the rename and the sync of the directory after it.
  void finish(bool renaming) {
    if (!device_) fs_.count_operation();
    if (!buffer_.flush_all() || !out_.good()) {
      fail_code(path_, buffer_.error() != 0 ? buffer_.error() : ERROR_WRITE_FAULT);
    }
    if (in_place() && mode_ == WriteMode::kReplace && !device_) {
      LARGE_INTEGER end;
      end.QuadPart = buffer_.written();
      if (!SetFilePointerEx(buffer_.handle(), end, nullptr, FILE_BEGIN) ||
          !SetEndOfFile(buffer_.handle())) {
        fail_last(path_);
      }
    }
    if (sync_ == Sync::kYes && !device_) {
      fs_.count_operation();
      if (!FlushFileBuffers(buffer_.handle())) fail_last(path_);
    }
    if (!buffer_.close_handle()) fail_code(path_, buffer_.error());
    if (!renaming) return;
    fs_.count_operation();
    if (DWORD code = replace_by_rename(temporary_, path_, sync_ == Sync::kYes); code != 0) {
      fail_code(path_, code);
    }
    renamed_ = true;
    if (sync_ == Sync::kYes) fs_.count_operation();
  }

  // Creates TARGET.orvex-PID-N.part exclusively (a name that exists, a
  // dangling link too, is never opened); the error code, or 0.
  DWORD create_temporary() {
    fs_.count_operation();
    for (int attempt = 0; attempt < 1000; ++attempt) {
      temporary_ = temporary_name(path_, fs_.process_id_, fs_.next_temporary_number_++);
      HANDLE handle =
          CreateFileW(wide(temporary_).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        buffer_.open(handle);
        return 0;
      }
      DWORD code = GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return code;
    }
    return ERROR_FILE_EXISTS;
  }

  // Puts the temporary file in the target's place at once (kTruncate,
  // kAppend): it is then written where it stands. The handle allows that,
  // being open for sharing deletion.
  void put_in_place() {
    try {
      fs_.count_operation();
    } catch (...) {
      buffer_.abandon();
      DeleteFileW(wide(temporary_).c_str());
      throw;
    }
    if (DWORD code = replace_by_rename(temporary_, path_, false); code != 0) {
      buffer_.abandon();
      DeleteFileW(wide(temporary_).c_str());
      fail_code(path_, code);
    }
  }

  // A link appended to becomes a file of its own holding what the link
  // showed, so that appending never changes what it points to.
  void copy_old_contents(bool has_old) {
    if (!has_old) return;
    HANDLE old = open_handle(path_, GENERIC_READ, OPEN_EXISTING);
    bool ok = old != INVALID_HANDLE_VALUE;
    DWORD code = ok ? 0 : GetLastError();
    char chunk[65536];
    while (ok) {
      DWORD n = 0;
      if (!ReadFile(old, chunk, sizeof chunk, &n, nullptr)) {
        ok = false;
        code = GetLastError();
        break;
      }
      if (n == 0) break;
      out_.write(chunk, n);
      ok = out_.good();
    }
    if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
    if (!ok || !buffer_.flush_all()) {
      if (code == 0) code = buffer_.error() != 0 ? buffer_.error() : ERROR_WRITE_FAULT;
      buffer_.abandon();
      DeleteFileW(wide(temporary_).c_str());
      fail_code(path_, code);
    }
  }

  // A device (NUL, CON, a pipe) holds no file to replace: the data go
  // straight to it.
  void open_stream_device() {
    HANDLE handle = open_handle(path_, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) fail_last(path_);
    buffer_.open(handle);
    device_ = true;
  }

  // The target itself: appended to, or written in place because its
  // directory refuses new files (`reason` says why). Only ever a regular
  // file with one name, never through a link.
  void open_existing(DWORD access, const char* reason) {
    fs_.count_operation();
    HANDLE handle = CreateFileW(wide(path_).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail_last(path_);
    buffer_.open(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
      DWORD code = GetLastError();
      buffer_.abandon();
      fail_code(path_, code);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      buffer_.abandon();
      throw SystemError(path_ + ": a link in a directory that refuses new files (" +
                        (reason ? reason : "") + ") cannot be replaced");
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        GetFileType(handle) != FILE_TYPE_DISK) {
      buffer_.abandon();
      throw SystemError(path_ + ": not a regular file");
    }
    if (info.nNumberOfLinks != 1) {
      buffer_.abandon();
      throw SystemError(path_ + ": a file with several names cannot be written in place");
    }
    if (reason == nullptr) return;
    if (mode_ == WriteMode::kTruncate && !SetEndOfFile(handle)) {
      DWORD code = GetLastError();
      buffer_.abandon();
      fail_code(path_, code);
    }
    in_place_reason_ = reason;
  }

  FileSystem& fs_;
  WriteMode mode_;
  Sync sync_;
  std::string directory_;
  std::string name_;
  std::string temporary_;
  HandleBuffer buffer_;
  std::ostream out_;
  bool device_ = false;
  bool closed_ = false;
  bool renamed_ = false;
};

FileSystem::FileSystem()
    : process_id_(static_cast<long>(GetCurrentProcessId())),
      fault_plan_(parse_fault_plan(std::getenv("ORVEX_FAULT_AT"), std::getenv("ORVEX_FAULT_KIND"))) {}

void kill_process_now() {
  TerminateProcess(GetCurrentProcess(), 137);
  ExitProcess(137);  // not reached
}

void FileSystem::remove_stale_temporaries(const std::string& directory, const std::string& name) {
  const std::string key = upper(with_slashes(directory));
  auto found = temporaries_.find(key);
  if (found == temporaries_.end()) {
    // The directory is read once, the first time a file is written into it.
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide(directory + "/*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string entry_name_text = entry_name(entry);
        if (looks_temporary(entry_name_text)) names.push_back(std::move(entry_name_text));
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    found = temporaries_.emplace(key, std::move(names)).first;
  }
  auto& names = found->second;
  for (auto it = names.begin(); it != names.end();) {
    long owner = temporary_owner(*it, name);
    if (owner >= 0 && is_stale_owner(owner, process_id_)) {
      // Deleting a link deletes the link, never what it points to.
      const std::wstring stale = wide(directory + "/" + *it);
      clear_read_only(stale);
      DeleteFileW(stale.c_str());
      it = names.erase(it);
    } else {
      ++it;
    }
  }
}

void FileSystem::forget_listings() {}

// Windows never defers a sync (FlushFileBuffers needs the handle of the
// file written), so there is never anything to complete.
void FileSystem::defer_stream(OutputFile* file) { deferred_streams_.push_back(file); }
void FileSystem::forget_deferred_stream(OutputFile* file) { std::erase(deferred_streams_, file); }
void FileSystem::complete_deferred_syncs() {
  deferred_files_.clear();
  deferred_directories_.clear();
  deferred_streams_.clear();
}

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
  if (has_nul(path)) return std::nullopt;
  if (is_device_path(path)) {
    // There, as /dev/null is: nothing to read, no regular file.
    HANDLE handle = open_handle(path, 0, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    CloseHandle(handle);
    return FileInfo{};
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  DWORD attributes = data.dwFileAttributes;
  FILETIME written = data.ftLastWriteTime;
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: the facts are those of what it leads to, as stat() gives them.
    auto info = information_of(path);
    if (!info) return std::nullopt;
    attributes = info->dwFileAttributes;
    written = info->ftLastWriteTime;
    size = (static_cast<uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
  }
  FileInfo info;
  info.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.size = info.is_directory ? 0 : static_cast<int64_t>(size);
  info.modification_time = seconds_of(written);
  return info;
}

std::vector<std::string> FileSystem::list_directory(std::string_view path, bool /*keep_listing*/) {
  check_path(path);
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
  // Only regular files are read: a device (NUL, CON, COM1) could block the
  // run or feed it without end. A device is known by its name before
  // anything is opened; the open file is checked again.
  check_path(path);
  auto refuse = [&] { throw SystemError(std::string(path) + ": not a regular file"); };
  if (is_device_path(path) || is_directory_attribute(attributes_of(path))) refuse();
  HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) fail_last(path);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    refuse();
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    fail_code(path, ERROR_TOO_MANY_OPEN_FILES);
  }
  return std::make_unique<InputFile>(fd, std::string(path));
}

std::unique_ptr<OutputFile> FileSystem::open_output(std::string_view path, WriteMode mode,
                                                    Sync sync) {
  check_path(path);
  // An existing target keeps its spelling, as on POSIX systems (a rename
  // over it would otherwise give it the new one).
  return std::make_unique<WinOutputFile>(*this, resolve(path), mode, sync);
}

void FileSystem::make_directory(std::string_view path, int /*permissions*/) {
  check_path(path);
  count_operation();
  // Windows keeps no permissions on directories that this program could set.
  if (!CreateDirectoryW(wide(path).c_str(), nullptr)) fail_last(path);
}

void FileSystem::remove_file(std::string_view path) {
  check_path(path);
  count_operation();
  const std::wstring name = wide(path);
  if (DeleteFileW(name.c_str())) return;
  DWORD code = GetLastError();
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (code == ERROR_ACCESS_DENIED && is_directory_attribute(attributes)) {
    throw SystemError(std::string(path) + ": Is a directory");
  }
  // A read-only file can be removed on POSIX systems, where only the
  // directory's permissions count; the same is done here.
  if (code == ERROR_ACCESS_DENIED) {
    if (DWORD restore = clear_read_only(name); restore != INVALID_FILE_ATTRIBUTES) {
      if (DeleteFileW(name.c_str())) return;
      code = GetLastError();
      SetFileAttributesW(name.c_str(), restore);
    }
  }
  fail_code(path, code);
}

void FileSystem::remove_directory(std::string_view path) {
  check_path(path);
  count_operation();
  if (!RemoveDirectoryW(wide(path).c_str())) fail_last(path);
}

void FileSystem::rename(std::string_view from, std::string_view to) {
  check_path(from);
  check_path(to);
  const std::wstring source = wide(from);
  // An existing target keeps its spelling, as on POSIX systems.
  const std::wstring target = wide(resolve(to));
  count_operation();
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

void FileSystem::add_owner_write(std::string_view path) {
  check_path(path);
  // Examined without following a link: a link, a directory and a file with
  // several names are left as they are.
  const std::wstring name = wide(path);
  HANDLE handle =
      CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail_last(path);
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) != 0;
  DWORD code = ok ? 0 : GetLastError();
  const DWORD attributes = info.dwFileAttributes;
  if (ok && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      info.nNumberOfLinks == 1) {
    FILE_BASIC_INFO basic;
    ZeroMemory(&basic, sizeof basic);  // times of 0 stay as they are
    basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ok = SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    if (!ok) code = GetLastError();
  }
  CloseHandle(handle);
  if (!ok) fail_code(path, code);
}

bool FileSystem::same_file(std::string_view a, std::string_view b) {
  auto identity = [](std::string_view path) -> std::optional<std::pair<DWORD, uint64_t>> {
    auto info = information_of(path);
    if (!info) return std::nullopt;
    const uint64_t index =
        (static_cast<uint64_t>(info->nFileIndexHigh) << 32) | info->nFileIndexLow;
    return std::make_pair(info->dwVolumeSerialNumber, index);
  };
  if (has_nul(a) || has_nul(b)) return false;
  auto first = identity(a);
  auto second = identity(b);
  return first && second && *first == *second;
}

void FileSystem::set_times(std::string_view path, double access_time, double modification_time) {
  check_path(path);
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

bool FileSystem::is_stream(std::string_view path) {
  if (has_nul(path)) return false;
  if (is_device_path(path)) return true;
  HANDLE handle = open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool FileSystem::can_write(std::string_view path) {
  if (has_nul(path)) return false;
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
