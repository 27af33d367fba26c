/*
 * Builds the names of temporary files and recognises them again. temporary_owner checks a name
 * against one target and reads the process id back, while looks_temporary needs no target and
 * looks just for the tag and the ending.
 */
#include "platform/temporary_name.h"

#include "platform/file_system.h"

namespace orvex::platform {

std::string temporary_name(std::string_view target, long pid, unsigned long number) {
  return std::string(target) + std::string(kTemporaryTag) + std::to_string(pid) + "-" +
         std::to_string(number) + std::string(kTemporaryEnd);
}

bool looks_temporary(std::string_view entry) {
  return entry.find(kTemporaryTag) != std::string_view::npos && entry.size() > kTemporaryEnd.size() &&
         entry.substr(entry.size() - kTemporaryEnd.size()) == kTemporaryEnd;
}

long temporary_owner(std::string_view entry, std::string_view target) {
  const size_t prefix = target.size() + kTemporaryTag.size();
  // This comes first so that the substr calls below stay in range and at least one character is
  // left for the numbers. For a.itm and a.itm.orvex-12-3.part, 21 characters against 12 + 5, what
  // remains is "12-3".
  if (entry.size() <= prefix + kTemporaryEnd.size()) return -1;
  if (upper(entry.substr(0, target.size())) != upper(target)) return -1;
  if (entry.substr(target.size(), kTemporaryTag.size()) != kTemporaryTag) return -1;
  if (entry.substr(entry.size() - kTemporaryEnd.size()) != kTemporaryEnd) return -1;
  std::string_view numbers = entry.substr(prefix, entry.size() - prefix - kTemporaryEnd.size());
  size_t dash = numbers.find('-');
  // Both numbers need a digit. A second dash is refused by the digit check in the loop.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size()) return -1;
  long pid = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i == dash) continue;
    if (numbers[i] < '0' || numbers[i] > '9') return -1;
    if (i < dash) {
      // The id thus ends at 999999999 at most, which fits a 32-bit long.
      if (pid > 99999999) return -1;
      pid = pid * 10 + (numbers[i] - '0');
    }
  }
  return pid;
}

}  // namespace orvex::platform
