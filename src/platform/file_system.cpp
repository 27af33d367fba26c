// The parts of the file system that are the same on every system.
#include "platform/file_system.h"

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

}  // namespace orvex::platform
