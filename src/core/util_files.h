// File services of every subsystem: sizes and kinds, listings, whole-file
// loading, exact reads and writes, and the one writer through which every
// file the program produces is written. Covered by util_files_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/util_failure.h"
#include "core/write_options.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace orvex {

// A file "exists" for the other subsystems only when its size is greater than 0.

int64_t file_size(Run& run, const std::string& name);  // 0 when it cannot be examined
bool file_exists(Run& run, const std::string& name);   // file_size > 0
bool is_directory(Run& run, const std::string& name);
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

}  // namespace orvex
