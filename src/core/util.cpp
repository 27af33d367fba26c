/*
 * Carries the shared plumbing for messages, files, little-endian byte fields and parse positions,
 * with its state kept in run.util. A message is formatted once, then goes to the console, the log
 * or both. open_for_writing, when asked for a backup, has the old bytes saved and the name listed
 * before the file is replaced; set_backup_directory must have named the place first. Parsing works
 * on a stack of contexts: opening a lexer pushes one, the token and newline functions move the
 * position in the top one, and parse_error reports that position before it throws.
 */
#include "core/util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/stats.h"

namespace orvex {

namespace {

// Formats into the stack buffer first and makes a second pass only when the text does not fit. The
// returned length leaves out the closing null, so 511 characters fit in 512 bytes and 512
// characters take the second pass.
ORVEX_PRINTF(1, 0) std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  // A pass uses up its argument list; the copy keeps args fresh for the second one.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n), '\0');
  // The extra byte is for the null that vsnprintf writes, which lands on the string's own
  // terminator.
  std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  return text;
}

// The flush after each message keeps it from waiting in the stream's buffer, where it would be
// lost if the run ended abruptly.
void write_flushed(std::ostream& stream, const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

// Does nothing while no log is open, so callers need no check of their own.
void to_log(Run& run, const std::string& text) {
  if (run.util.log) write_flushed(run.util.log->stream(), text);
}

}  // namespace

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  return text;
}

void log_and_print(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  write_flushed(run.console.out, text);
  to_log(run, text);
}

// The console is the fallback here: with a log open, the text goes there and nothing is shown.
void log_or_print(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  if (run.util.log) {
    to_log(run, text);
  } else {
    write_flushed(run.console.out, text);
  }
}

void log_only(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  to_log(run, text);
}

void open_log(Run& run, const std::string& file_name) {
  try {
    auto log = platform::text_output(
        open_stream_for_writing(run, file_name, platform::WriteMode::kTruncate));
    run.util.log = std::move(log);
    run.util.log_file_name = file_name;
  } catch (const Failure& failure) {
    // Standard output only; a log opened earlier stays as it is.
    write_flushed(run.console.out, format("WARNING: unable to open log file [%s]: %s",
                                          file_name.c_str(), failure.what()));
    return;
  }
  log_only(run, "Orvex v %s Log\n\n", kVersion);
  // Each argument goes through "%s", so a percent sign in it is not taken for a conversion.
  for (const auto& argument : run.arguments) log_only(run, " %s", argument.c_str());
  log_only(run, "\n");
}

// --- Files ------------------------------------------------------------------

int64_t file_size(Run& run, const std::string& name) {
  // A missing file gives 0, the same as an empty one.
  auto info = run.fs.stat(name);
  return info ? info->size : 0;
}

// Follows from file_size: an empty file counts as missing here.
bool file_exists(Run& run, const std::string& name) { return file_size(run, name) > 0; }

bool is_directory(Run& run, const std::string& name) {
  auto info = run.fs.stat(name);
  return info && info->is_directory;
}

// Splits at the last dot and drops it: "a.b.itm" gives "a.b" and "itm". Without a dot the
// extension is empty, the same result as for a name ending in one.
std::pair<std::string, std::string> split_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), std::string()};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// Either kind of slash separates, whichever comes last. A path that ends in a slash gives an empty
// string.
std::string final_component(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Gives the names in the reverse of the file system's order. A directory that cannot be read looks
// the same as an empty one.
std::vector<std::string> list_directory(Run& run, const std::string& directory) {
  try {
    auto names = run.fs.list_directory(directory);
    std::reverse(names.begin(), names.end());
    return names;
  } catch (const Failure&) {
    return {};
  }
}

std::string load_file(Run& run, const std::string& name) {
  return time_phase(run, "loading files", [&]() -> std::string {
    try {
      auto info = run.fs.stat(name);
      if (!info) throw SystemError(name + ": No such file or directory");
      // The size is settled before anything is opened or allocated: 0 returns early with a
      // warning, a negative size or one above kMaxFileSize fails. If the file shrinks after this,
      // read_exactly fails; if it grows, the bytes past this size are not read.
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
      // Follows the more precise message, if one was printed, and passes the same failure on.
      log_and_print(run, "ERROR: error loading [%s]\n", name.c_str());
      throw;
    }
  });
}

// One read may return fewer bytes than asked for, so the loop goes on from where the last one
// stopped. A read of 0 bytes before the count is reached is a failure; a count of 0 reads nothing.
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
  // Tests the stream after the write, so a stream that had already failed is refused too. Bytes
  // may still sit in its buffer on success, and a later flush or close can fail.
  if (!stream) throw Failure(format("write 0 of %zu bytes from [%s]", count, name.c_str()));
}

// Saves a file once per backup directory, before its first change. backed_up holds the names
// already dealt with, so later writes return at once and the copy keeps the oldest bytes.
// backup_names maps a final component to the file whose copy uses it, which is how clashes are
// found.
void backup_if_needed(Run& run, const std::string& name) {
  std::string key = name;
  // Slashes and letter case are evened out, so "data/x.itm" and "DATA\X.ITM" share one key.
  std::replace(key.begin(), key.end(), '/', '\\');
  key = upper(key);
  if (run.util.backed_up.count(key) != 0) return;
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
      if (run.fs.same_file(name, same->second)) return;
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
  // With no backup directory set, existing stays empty and nothing is copied, but the name is
  // still listed if a list is open.
  if (run.util.backup_directory) existing = run.fs.stat(name);
  if (existing && existing->is_directory) throw Failure("[" + name + "] is a directory");
  // A missing file is no error: it goes into the list without a copy, which marks it as new.
  if (existing) {
    std::string contents = run.fs.read_file(name);
    // Copies lie flat in the backup directory: "override/x.itm" becomes "x.itm" there, hence the
    // clash check above. The copy itself is opened with Backup::kNo, as kYes would lead back into
    // this function.
    std::string backup = *run.util.backup_directory + "/" + final_component(name);
    // The copy is what an uninstallation restores: it reaches the disk
    // before the file it saves is replaced.
    auto out = open_for_writing(run, backup, FileFormat::kBinary, Backup::kNo, FileRole::kGameFile);
    write_exactly(contents.size(), out->stream(), contents.data(), backup);
    // Closed before the name is listed, so that a failure in closing passes on while the file is
    // still unlisted.
    out->close();
    log_or_print(run, "[%s] backed up to [%s]\n", name.c_str(), backup.c_str());
  }
  if (run.util.uninstall_list) {
    std::ostream& list = run.util.uninstall_list->stream();
    list << name << '\n';
    // The line reaches the disk before the file it names is replaced.
    run.util.uninstall_list->sync();
  }
  // Reached only when the copy and the list line have both succeeded. Recorded any earlier, the
  // key would make a retry return at once with nothing saved.
  run.util.backed_up.insert(std::move(key));
  if (run.util.backup_directory || run.util.uninstall_list) {
    run.util.backup_names.emplace(std::move(base), name);
  }
}

namespace {

// Hands the file on unchanged, so that both open functions can wrap their result in it and give
// the same warning.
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
  // Must come before the open: a backup that fails throws here, while the target still has its old
  // contents.
  if (backup == Backup::kYes) backup_if_needed(run, name);
  // The file that replaces an existing one gets the owner's write bit on top
  // of the old file's permissions (platform::WriteMode::kReplace): the old
  // file itself is never changed, unless it must be written in place.
  auto file = warn_if_in_place(
      run, run.fs.open_output(name, platform::WriteMode::kReplace,
                              role == FileRole::kGameFile ? platform::Sync::kYes
                                                          : platform::Sync::kNo));
  return format == FileFormat::kBinary ? std::move(file) : platform::text_output(std::move(file));
}

// Makes no backup. The uninstall list is opened this way, so it never passes through
// backup_if_needed and is not listed in itself.
std::unique_ptr<platform::OutputFile> open_stream_for_writing(Run& run, const std::string& name,
                                                              platform::WriteMode mode) {
  return warn_if_in_place(run, run.fs.open_output(name, mode));
}

// Leaves alone a missing name, one that is not a regular file, and the input itself under another
// spelling, which would otherwise delete the source. An empty input skips that last test. A
// removal that fails is only a warning, and the caller goes on.
void remove_stale_output(Run& run, const std::string& name, const std::string& input) {
  auto info = run.fs.stat(name);
  if (!info || !info->is_regular) return;
  if (!input.empty() && run.fs.same_file(name, input)) return;
  try {
    run.fs.remove_file(name);
    log_and_print(run, "[%s] removed: it would not match its source\n", name.c_str());
  } catch (const Failure& failure) {
    log_and_print(run, "WARNING: [%s] is out of date and cannot be removed: %s\n", name.c_str(),
                  failure.what());
  }
}

// Starts a new set of backups. Directory "backup" with number 3 gives the folder "backup/3" and
// the list "backup/3/UNINSTALL.3".
void set_backup_directory(Run& run, const std::string& directory, int number) {
  std::string backup = directory + "/" + std::to_string(number);
  try {
    // A failure is ignored at this point; a folder that really cannot be used shows when the list
    // is opened below.
    run.fs.make_directory(backup, 0777);
  } catch (const Failure&) {
    // Usually it exists already.
  }
  run.util.backup_directory = backup;
  if (run.util.uninstall_list) {
    run.util.uninstall_list->close();
    run.util.uninstall_list.reset();
  }
  // Both records describe the previous directory. If they were kept, a file saved there would get
  // no copy in the new one.
  run.util.backed_up.clear();
  run.util.backup_names.clear();
  std::string list = backup + "/UNINSTALL." + std::to_string(number);
  try {
    run.util.uninstall_list = open_stream_for_writing(run, list, platform::WriteMode::kTruncate);
  } catch (const Failure& failure) {
    // The list stays unset after this, but the backup directory remains, so backup_if_needed goes
    // on making copies without listing them.
    log_and_print(run, "WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n",
                  list.c_str(), failure.what());
  }
}

// With both unset, backup_if_needed copies and lists nothing. The records of saved names stay
// until set_backup_directory clears them.
void clear_backup_directory(Run& run) {
  if (run.util.uninstall_list) {
    run.util.uninstall_list->close();
    run.util.uninstall_list.reset();
  }
  run.util.backup_directory.reset();
}

// --- Byte buffers -------------------------------------------------------------

void check_range(size_t size, size_t offset, size_t length) {
  // Testing the offset first keeps the subtraction from wrapping, and offset + length, which could
  // wrap, is never formed. With size 10, offset 8 allows length 2 but not 3; offset 10 allows only
  // length 0.
  if (offset > size || length > size - offset) {
    throw Failure(format("byte access outside the data: %zu bytes at offset %zu of %zu", length,
                         offset, size));
  }
}

namespace {

uint32_t read_u32(std::string_view buffer, size_t offset) {
  check_range(buffer.size(), offset, 4);
  // The step through unsigned char matters where char is signed: a byte of 0xFF would otherwise
  // widen to 0xFFFFFFFF and spoil the bytes above it.
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(buffer[offset + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

// Writes the lowest byte first: 0x1234 in 2 bytes becomes 34 12. Bits above the count are dropped
// without an error. The range is checked as a whole beforehand, so a failure leaves the buffer
// unchanged.
void put_bytes(std::string& buffer, size_t offset, uint64_t value, size_t count) {
  check_range(buffer.size(), offset, count);
  for (size_t i = 0; i < count; ++i) buffer[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string bytes_of(uint64_t value, size_t count) {
  std::string result(count, '\0');
  put_bytes(result, 0, value, count);
  return result;
}

}  // namespace

// The 32 bits are taken as signed: four bytes of FF give -1.
int32_t read_int(std::string_view buffer, size_t offset) {
  return static_cast<int32_t>(read_u32(buffer, offset));
}
int32_t read_int32(std::string_view buffer, size_t offset) {
  return static_cast<int32_t>(read_u32(buffer, offset));
}
// Unlike read_int this stays unsigned: FF FF gives 65535.
int read_short(std::string_view buffer, size_t offset) {
  check_range(buffer.size(), offset, 2);
  return static_cast<unsigned char>(buffer[offset]) |
         (static_cast<unsigned char>(buffer[offset + 1]) << 8);
}
// Gives 0 to 255; signed_byte turns that into the signed reading.
int read_byte(std::string_view buffer, size_t offset) {
  check_range(buffer.size(), offset, 1);
  return static_cast<unsigned char>(buffer[offset]);
}
// Maps 128 to 255 onto -128 to -1, so 200 becomes -56.
int signed_byte(int value) { return value > 127 ? value - 256 : value; }
// The cast keeps the two's complement bits, so -1 becomes four bytes of FF.
std::string int_bytes(int64_t value) { return bytes_of(static_cast<uint64_t>(value), 4); }
std::string int32_bytes(int64_t value) { return bytes_of(static_cast<uint64_t>(value), 4); }
std::string short_bytes(int64_t value) { return bytes_of(static_cast<uint64_t>(value), 2); }
void write_int(std::string& buffer, size_t offset, int64_t value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value), 4);
}
void write_int32(std::string& buffer, size_t offset, int64_t value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value), 4);
}
void write_short(std::string& buffer, size_t offset, int64_t value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value), 2);
}
void write_byte(std::string& buffer, size_t offset, int value) {
  // A negative value is stored as its two's complement byte: -1 as 255.
  put_bytes(buffer, offset, static_cast<uint64_t>(value < 0 ? value + 256 : value), 1);
}
// Cuts a longer text and fills a shorter one with nulls. A text of exactly the size ends without a
// null.
std::string exact_size(std::string_view text, size_t size) {
  std::string result(text.substr(0, std::min(text.size(), size)));
  result.resize(size, '\0');
  return result;
}
void write_resref(std::string& buffer, size_t offset, std::string_view name) {
  std::string field = exact_size(name, 8);
  check_range(buffer.size(), offset, 8);
  // The field is exactly 8 bytes, so the replacement never changes the buffer's length or moves
  // what follows.
  buffer.replace(offset, 8, field);
}
std::string read_fixed_string(std::string_view buffer, size_t offset, size_t length) {
  check_range(buffer.size(), offset, length);
  std::string_view field = buffer.substr(offset, length);
  // The text ends at the first null. If there is none, find gives npos and the whole field is
  // kept.
  return std::string(field.substr(0, field.find('\0')));
}
std::string strip_first_last(std::string_view text) {
  // Also keeps size() - 2 from wrapping for an empty or one-character text. The two characters
  // removed are not looked at.
  if (text.size() < 2) return std::string();
  return std::string(text.substr(1, text.size() - 2));
}

// --- Parsing contexts ---------------------------------------------------------

void push_context(Run& run, const std::string& file_name, std::shared_ptr<LexBuffer> buffer) {
  ParseContext context;
  context.file_name = file_name;
  context.buffer = std::move(buffer);
  run.util.contexts.push_back(std::move(context));
}

void pop_context(Run& run) {
  // An empty stack is let pass, unlike in current_context, which fails.
  if (!run.util.contexts.empty()) run.util.contexts.pop_back();
}

ParseContext& current_context(Run& run) {
  if (run.util.contexts.empty()) {
    log_and_print(run, "ERROR: no current parsing context\n");
    throw Failure("no current parsing context");
  }
  return run.util.contexts.back();
}

// The context and the caller share the buffer, so parse_error can quote the token the lexer read
// last. The context stays on the stack until pop_context is called.
std::shared_ptr<LexBuffer> open_lexer_on_string(Run& run, const std::string& file_name,
                                                std::string text) {
  auto buffer = std::make_shared<LexBuffer>();
  buffer->name = file_name;
  buffer->text = std::move(text);
  push_context(run, file_name, buffer);
  return buffer;
}

std::shared_ptr<LexBuffer> open_lexer_on_file(Run& run, const std::string& file_name) {
  // The file is read before the context is pushed, so a read that fails leaves the stack as it
  // was.
  return open_lexer_on_string(run, file_name, platform::text_input(run.fs.read_file(file_name)));
}

// For text that came out of a token of the current context, which must exist. Positions then count
// on from the outer file, so a message points to where the text stands there.
std::shared_ptr<LexBuffer> open_lexer_on_inner_string(Run& run, const std::string& file_name,
                                                      std::string text) {
  ParseContext& outer = current_context(run);
  ParseContext inner;
  inner.line = outer.line;
  // The outer column is already past its token, so this goes back to the token's start: column 21
  // after a token of 10 gives 11.
  inner.column = outer.column - outer.token_width;
  inner.token_width = 0;
  // Changes the word in the report to WARNING; parse_error still throws.
  inner.warnings_only = true;
  inner.file_name = file_name;
  inner.buffer = std::make_shared<LexBuffer>();
  inner.buffer->name = file_name;
  inner.buffer->text = std::move(text);
  auto buffer = inner.buffer;
  run.util.contexts.push_back(std::move(inner));
  return buffer;
}

void newline(Run& run) {
  ParseContext& context = current_context(run);
  context.line += 1;
  context.column = 1;
  context.token_width = 0;
}

void tab(Run& run) {
  ParseContext& context = current_context(run);
  // Moves on to the next multiple of 8: columns 1 to 7 go to 8, and 8 goes to 16.
  context.column = context.column - (context.column % 8) + 8;
}

// Leaves the column one past the token, as parse_error expects: a token of 5 characters at column
// 1 moves it to 6 and is reported as 1-5.
void note_token(Run& run, const LexBuffer& buffer) {
  ParseContext& context = current_context(run);
  context.token_width = static_cast<int>(buffer.last_token().size());
  context.column += context.token_width;
}

void note_multiline_token(Run& run, const LexBuffer& buffer) {
  ParseContext& context = current_context(run);
  // The width counts this token only, as note_token does.
  context.token_width = 0;
  // Since newline also resets the width, only the part after the last line break counts in the
  // end: after "ab\ncd" the column is 3 and the width 2, reported as 1-2 on the new line.
  for (char c : buffer.last_token()) {
    if (c == '\n') {
      newline(run);
    } else {
      context.column += 1;
      context.token_width += 1;
    }
  }
}

// Never returns: it prints the position and token of the current context, then throws. The context
// stays on the stack for the caller to pop. Without any context, the failure of current_context is
// thrown instead.
void parse_error(Run& run, const std::string& kind, const std::string& message) {
  ParseContext& context = current_context(run);
  std::string token(context.buffer ? context.buffer->last_token() : std::string_view());
  log_and_print(run, "\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n",
                context.file_name.c_str(), kind.c_str(),
                context.warnings_only ? "WARNING" : "ERROR", context.line,
                context.column - context.token_width, context.column - 1, token.c_str(),
                message.c_str());
  throw SyntaxError(message);
}

void lexer_error(Run& run, const std::string& message) { parse_error(run, "LEXER", message); }
void syntax_error(Run& run, const std::string& message) { parse_error(run, "PARSE", message); }

// Reads an optional minus, an optional base prefix and digits. The result wraps to 32 bits instead
// of failing, so "0xFFFFFFFF" gives -1 and "4294967297" gives 1. Empty text, "-" and "0x" give
// nothing, as they have no digit.
std::optional<int32_t> parse_integer(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  // A prefix needs a character after the 0, so a lone "0" is read as a decimal digit.
  if (i + 1 < text.size() && text[i] == '0') {
    switch (text[i + 1]) {
      case 'x': case 'X': base = 16; i += 2; break;
      case 'o': case 'O': base = 8; i += 2; break;
      case 'b': case 'B': base = 2; i += 2; break;
      default: break;
    }
  }
  uint32_t value = 0;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Underscores may separate digits but not come before the first: "1_000" is 1000, "_1" is
    // refused.
    if (c == '_' && any_digit) continue;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Letters a to f are turned into digits whatever the base, so this is what refuses "12a" and
    // "0b2".
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    any_digit = true;
  }
  if (!any_digit) return std::nullopt;
  // Negated as unsigned, which is defined for every value: "-2147483648" gives the smallest
  // int32_t, where negating a signed value would overflow.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t int_or_error(Run& run, std::string_view text) {
  auto value = parse_integer(text);
  // syntax_error throws, so the value is there to be read below. It needs a current context for
  // its report.
  if (!value) syntax_error(run, "Not An Integer");
  return *value;
}

// Runs the parser on a context of its own, timed under the label, and pops that context both on
// success and when a Failure comes out.
void parse_text_with(Run& run, const std::string& name, std::string text, const char* label,
                     const std::function<void(LexBuffer&)>& parser) {
  auto buffer = open_lexer_on_string(run, name, std::move(text));
  try {
    time_phase(run, label, [&] { parser(*buffer); });
  } catch (const Failure& failure) {
    try {
      // Called for its report alone, and before the pop, because the position and token come from
      // the context that is still on the stack.
      parse_error(run, "", failure.what());
    } catch (const Failure&) {
      // The report's own failure is discarded; the original one goes on.
    }
    pop_context(run);
    log_and_print(run, "ERROR: parsing [%s]: %s\n", name.c_str(), failure.what());
    // The inner handler has ended by now, so this passes on the parser's own failure with its
    // original type.
    throw;
  }
  pop_context(run);
  log_or_print(run, "[%s] parsed\n", name.c_str());
}

}  // namespace orvex
