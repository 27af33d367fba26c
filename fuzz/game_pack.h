// The input format of the fuzz targets that need several files: a game
// directory packed as records of (1-byte path length, path, 4-byte
// little-endian size, bytes), read until the input ends. Paths are kept only
// when they stay inside the directory (relative, no ".." component, letters,
// digits and . _ - / \ only); the seed writer (tests/tools/orvex_fuzz_seeds.cpp)
// packs the sample game this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::fuzzing {

inline bool safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-' || c == '/' || c == '\\';
    if (!ok) return false;
  }
  return true;
}

// The files of a packed game, at most `limit` of them.
inline std::vector<std::pair<std::string, std::string>> unpack_game(const uint8_t* data, size_t size,
                                                                    size_t limit = 24) {
  std::vector<std::pair<std::string, std::string>> files;
  size_t at = 0;
  while (at < size && files.size() < limit) {
    size_t path_size = data[at++];
    if (size - at < path_size + 4) break;
    std::string path(reinterpret_cast<const char*>(data + at), path_size);
    at += path_size;
    uint32_t bytes = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
                     uint32_t{data[at + 3]} << 24;
    at += 4;
    if (bytes > size - at) bytes = static_cast<uint32_t>(size - at);
    std::string contents(reinterpret_cast<const char*>(data + at), bytes);
    at += bytes;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    if (safe_relative_path(path)) files.emplace_back(std::move(path), std::move(contents));
  }
  return files;
}

// Writes the files under `root`, emptied first; a path that cannot be
// written (a file where a directory must be) is left out.
inline void write_game(const std::filesystem::path& root,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::create_directories(root, ignored);
  for (const auto& [path, contents] : files) {
    const std::filesystem::path target = root / path;
    std::filesystem::create_directories(target.parent_path(), ignored);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
}

}  // namespace orvex::fuzzing
