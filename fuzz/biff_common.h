// The shared body of the archive fuzz targets: the input, with the given
// signature forced over its first 8 bytes, is written to a temporary file,
// opened as an archive, and its first entries are extracted every way.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "resources/biff.h"

namespace orvex::fuzzing {

// Enough entries to reach every code path without making one input slow.
constexpr size_t kMaxEntries = 16;

inline int fuzz_archive(const uint8_t* data, size_t size, const char* signature) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 8) bytes.replace(0, 8, signature);
  auto path = std::filesystem::temp_directory_path() /
              ("orvex-fuzz-" + std::to_string(::getpid()) + ".bif");
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  {
    Run run(in, out, err, {"orvex"});
    try {
      auto biff = open_biff(run, path.string());
      for (int tileset = 0; tileset < 2; ++tileset) {
        size_t count = tileset ? biff->tilesets.size() : biff->files.size();
        for (size_t i = 0; i < std::min(count, kMaxEntries); ++i) {
          int index = static_cast<int>(i);
          try {
            std::string extracted =
                tileset ? extract_tileset(run, *biff, index) : extract_file(run, *biff, index);
            std::ostringstream copy;
            copy_entry(run, *biff, index, tileset != 0, copy);
            if (copy.str() != extracted) __builtin_trap();
          } catch (const Failure&) {
          }
        }
      }
      try {
        extract_file(run, *biff, -1);
      } catch (const Failure&) {
      }
    } catch (const Failure&) {
    } catch (const std::invalid_argument&) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}

}  // namespace orvex::fuzzing
