// Helpers shared by the file system tests (file_system_test.cpp and the
// _posix and _win32 tests beside it).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace orvex::platform::test_helpers {

// The names in `directory`, sorted: what a write left beside its target.
inline std::vector<std::string> entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `text` to `path` through the safe writer in `mode` and closes it.
inline void write_through(FileSystem& files, const std::string& path, WriteMode mode,
                          const std::string& text) {
  auto out = files.open_output(path, mode);
  out->stream() << text;
  out->close();
}

}  // namespace orvex::platform::test_helpers
