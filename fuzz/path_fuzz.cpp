// Fuzzes the path layer: the input up to its first NUL is a path (kept to
// letters, digits, ". _ -" and either slash, without ".." components, at
// most six components), the bytes after it say how to spell it again (the
// case of each letter, each slash as "/" or "\", a "./" in front, or the
// directory's absolute path in front). In an empty directory the file is
// looked up through the second spelling (and is missing), created through
// the first, then it must be found, read and removed through the second,
// and be gone for both after.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;
using orvex::platform::FileSystem;
using orvex::platform::WriteMode;

// The path's components as the input gives them.
std::vector<std::string> components(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size && data[i] != 0; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '/' || c == '\\') {
      if (parts.size() == 6) break;
      parts.emplace_back();
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (parts.back().size() < 20) parts.back() += ok ? c : '_';
  }
  for (auto& part : parts) {
    if (part == "..") part = "_";
  }
  return parts;
}

char flip_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root =
      fs::temp_directory_path() / ("orvex-fuzz-paths-" + std::to_string(::getpid()));
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::create_directories(root);
  const std::string base = root.string();

  const std::vector<std::string> parts = components(data, size);
  // Empty and "." components are kept (they read as nothing), but the file
  // itself needs a name.
  const std::string& name = parts.back();
  if (name.empty() || name == ".") return 0;
  size_t control = std::find(data, data + size, 0) - data;
  control = control < size ? control + 1 : size;
  auto bit = [&](size_t k) {
    size_t byte = control + k / 8;
    return byte < size && (data[byte] >> (k % 8)) & 1;
  };

  std::string first = base;
  std::string spelled;
  size_t k = 2;
  for (size_t i = 0; i < parts.size(); ++i) {
    first += "/" + parts[i];
    if (i > 0) spelled += bit(k++) ? "\\" : "/";
    for (char c : parts[i]) spelled += bit(k++) ? flip_case(c) : c;
  }
  // Never a path of its own: an empty first component would root it.
  if (spelled.front() == '/' || spelled.front() == '\\') spelled = "." + spelled;
  if (bit(0)) spelled = "./" + spelled;
  // Absolute, or relative to the directory (the current one meanwhile).
  const std::string second = bit(1) ? base + "/" + spelled : spelled;

  FileSystem files;
  const std::string cwd = fs::current_path().string();
  fs::current_path(root);
  try {
    // Looked up through the second spelling before it exists, so that the
    // listings behind that spelling are known before anything is created.
    if (files.stat(second)) std::abort();
    // The directories of the first spelling, then the file.
    std::string directory = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      directory += "/" + parts[i];
      auto info = files.stat(directory);
      if (!info) files.make_directory(directory, 0777);
      if (info && !info->is_directory) std::abort();
    }
    const std::string payload = "contents of " + name;
    auto out = files.open_output(first, WriteMode::kReplace);
    out->stream() << payload;
    out->close();

    if (files.resolve(first) != files.resolve(first)) std::abort();
    auto info = files.stat(second);
    if (!info || !info->is_regular || info->size != static_cast<int64_t>(payload.size())) {
      std::abort();
    }
    if (files.read_file(second) != payload) std::abort();
    if (!files.same_file(first, second)) std::abort();
    files.remove_file(second);
    if (files.stat(first) || files.stat(second)) std::abort();
  } catch (const orvex::Failure&) {
    std::abort();  // every spelling here is one the system can take
  }
  fs::current_path(cwd);
  fs::remove_all(root, ignored);
  return 0;
}
