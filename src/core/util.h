// Common services of every subsystem: version constants, the log and the three
// print routes, file loading and saving with backups, little-endian byte
// buffers, and the parsing contexts behind the positioned error report.
// Covered by util_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run.h"
#include "core/util_failure.h"
#include "core/write_options.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

#if defined(__MINGW32__)
// The C99 formats of MinGW's own printf (__USE_MINGW_ANSI_STDIO), which
// print as glibc does; the system's msvcrt one knows neither %zu nor
// two-digit exponents.
#define ORVEX_PRINTF(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#elif defined(__GNUC__)
#define ORVEX_PRINTF(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define ORVEX_PRINTF(format_index, first_arg)
#endif

namespace orvex {

inline constexpr const char* kVersion = "124";
inline constexpr const char* kVersionNickname = "say again";

using platform::upper;
using platform::upper_char;

// printf into a string.
std::string format(const char* fmt, ...) ORVEX_PRINTF(1, 2);

// The three print routes; each flushes every stream it writes to.
// Console and log:
void log_and_print(Run& run, const char* fmt, ...) ORVEX_PRINTF(2, 3);
// The log when one is open, else the console:
void log_or_print(Run& run, const char* fmt, ...) ORVEX_PRINTF(2, 3);
// The log when one is open, else nothing:
void log_only(Run& run, const char* fmt, ...) ORVEX_PRINTF(2, 3);

// Opens the log (created or truncated) unless one is open already and writes
// its header: the version and the whole command line.
void open_log(Run& run, const std::string& file_name);

// --- Files ------------------------------------------------------------------
// A file "exists" for the other subsystems only when its size is greater than 0.

int64_t file_size(Run& run, const std::string& name);  // 0 when it cannot be examined
bool file_exists(Run& run, const std::string& name);   // file_size > 0
bool is_directory(Run& run, const std::string& name);
// Base and extension around the last "." anywhere in the name (directory
// separators are not considered); (name, "") without a dot.
std::pair<std::string, std::string> split_extension(std::string_view name);
// The final path component (after the last "/" or "\").
std::string final_component(std::string_view path);
// All entries, "." and ".." included, in the reverse of the reading order;
// empty when the directory cannot be read.
std::vector<std::string> list_directory(Run& run, const std::string& directory);
// The whole file; warns about empty files and fails on missing or huge ones.
std::string load_file(Run& run, const std::string& name);
// The game formats address their contents with signed 32-bit offsets, so no
// game file is larger. The string tables of big mod installs pass 16 MB
// (40 MB is common), so the limit must not be lower than the formats'.
inline constexpr int64_t kMaxFileSize = 0x7FFFFFFF;

void read_exactly(size_t count, platform::InputFile& file, char* buffer, const std::string& name);
void write_exactly(size_t count, std::ostream& stream, const char* buffer, const std::string& name);

// Records the file in the uninstall list and copies it to the backup
// directory, once per backup directory.
void backup_if_needed(Run& run, const std::string& name);


// The one writer of every file the program produces: backs the file up (when
// asked) and opens it in platform::WriteMode::kReplace, where the new file
// keeps the old one's permissions plus the owner's write bit (a read-only
// file becomes writable for its owner, nothing more, never through a link,
// never on a directory). It is
// written beside its target and replaces it only when closed; one destroyed
// unclosed, or whose close fails, leaves the old file (or no file) behind.
// Links at the target are replaced, never written through. When the
// directory refuses new files the target is written in place, with a
// warning.
std::unique_ptr<platform::OutputFile> open_for_writing(Run& run, const std::string& name,
                                                       FileFormat format,
                                                       Backup backup = Backup::kYes,
                                                       FileRole role = FileRole::kOutput);
// For the files written as the run goes (the log, the uninstall list, text
// appended by --textapp): kTruncate or kAppend, without backup, with the same
// warning.
std::unique_ptr<platform::OutputFile> open_stream_for_writing(Run& run, const std::string& name,
                                                              platform::WriteMode mode);
// After a failed print or conversion: removes the output file an earlier run
// left under the same name, so that nothing out of date looks current, and
// says so. Never removes `input` (the file the output was made from), nor
// anything but a regular file.
void remove_stale_output(Run& run, const std::string& name, const std::string& input = "");
// The backup directory becomes directory/number, with a new uninstall list.
void set_backup_directory(Run& run, const std::string& directory, int number);
// No backup directory any more; the uninstall list is closed.
void clear_backup_directory(Run& run);

// --- Byte buffers -------------------------------------------------------------
// Little-endian integers inside a byte string. Every access is checked: an
// offset outside the buffer fails with a message saying so.

int32_t read_int(std::string_view buffer, size_t offset);
int32_t read_int32(std::string_view buffer, size_t offset);
int read_short(std::string_view buffer, size_t offset);  // 0..65535
int read_byte(std::string_view buffer, size_t offset);   // 0..255
int signed_byte(int value);
std::string int_bytes(int64_t value);
std::string int32_bytes(int64_t value);
std::string short_bytes(int64_t value);
void write_int(std::string& buffer, size_t offset, int64_t value);
void write_int32(std::string& buffer, size_t offset, int64_t value);
void write_short(std::string& buffer, size_t offset, int64_t value);
void write_byte(std::string& buffer, size_t offset, int value);
std::string exact_size(std::string_view text, size_t size);
void write_resref(std::string& buffer, size_t offset, std::string_view name);
std::string read_fixed_string(std::string_view buffer, size_t offset, size_t length);
std::string strip_first_last(std::string_view text);
// Fails unless [offset, offset + length) lies inside a buffer of `size` bytes.
void check_range(size_t size, size_t offset, size_t length);

// --- Parsing contexts and the positioned report -----------------------------

void push_context(Run& run, const std::string& file_name, std::shared_ptr<LexBuffer> buffer);
void pop_context(Run& run);
ParseContext& current_context(Run& run);
std::shared_ptr<LexBuffer> open_lexer_on_string(Run& run, const std::string& file_name,
                                                std::string text);
std::shared_ptr<LexBuffer> open_lexer_on_file(Run& run, const std::string& file_name);
// For a text taken from inside the current source: positions continue the
// current line, and errors are reported as warnings. The caller pops it.
std::shared_ptr<LexBuffer> open_lexer_on_inner_string(Run& run, const std::string& file_name,
                                                      std::string text);
void newline(Run& run);
void tab(Run& run);
void note_token(Run& run, const LexBuffer& buffer);
void note_multiline_token(Run& run, const LexBuffer& buffer);

[[noreturn]] void parse_error(Run& run, const std::string& kind, const std::string& message);
[[noreturn]] void lexer_error(Run& run, const std::string& message);
[[noreturn]] void syntax_error(Run& run, const std::string& message);

// An integer written with an optional "-", in decimal or with the prefixes
// 0x, 0o, 0b; "_" after the first digit is ignored. Wraps modulo 2^32.
int32_t int_or_error(Run& run, std::string_view text);
// The same rules without a report: nullopt when the text is not an integer.
std::optional<int32_t> parse_integer(std::string_view text);

// Runs `parser` on a lexer buffer holding the text, with a parsing context
// pushed for `name`; see parse_file.
void parse_text_with(Run& run, const std::string& name, std::string text, const char* label,
                     const std::function<void(LexBuffer&)>& parser);

template <class Parser>
auto parse_text(Run& run, const std::string& name, std::string text, const char* label,
                Parser&& parser) {
  using Result = decltype(parser(std::declval<LexBuffer&>()));
  std::optional<Result> result;
  parse_text_with(run, name, std::move(text), label,
                  [&](LexBuffer& buffer) { result.emplace(parser(buffer)); });
  return std::move(*result);
}

// Parses a whole file: reports "[name] parsed" on success; on a failure shows
// its position, reports "ERROR: parsing [name]: ..." and passes it on.
template <class Parser>
auto parse_file(Run& run, const std::string& file_name, const char* label, Parser&& parser) {
  return parse_text(run, file_name, platform::text_input(run.fs.read_file(file_name)), label,
                    std::forward<Parser>(parser));
}

}  // namespace orvex
