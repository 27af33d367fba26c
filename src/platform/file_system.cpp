// The parts of the file system that are the same on every system.
#include "platform/file_system.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/failure.h"
#include "platform/temporary_name.h"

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

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

void check_path(std::string_view path) {
  if (!has_nul(path)) return;
  std::string shown;
  for (char c : path) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  throw SystemError(shown + ": a path may not contain a NUL byte");
}

std::optional<FaultPlan> parse_fault_plan(const char* at, const char* kind) {
  if (at == nullptr || *at == '\0') return std::nullopt;
  FaultPlan plan;
  for (const char* c = at; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || plan.at > (UINT64_MAX - 9) / 10) return std::nullopt;
    plan.at = plan.at * 10 + static_cast<uint64_t>(*c - '0');
  }
  if (plan.at == 0) return std::nullopt;
  if (kind == nullptr || *kind == '\0' || std::strcmp(kind, "kill") == 0) {
    plan.kind = FaultKind::kKill;
  } else if (std::strcmp(kind, "fail") == 0) {
    plan.kind = FaultKind::kFail;
  } else {
    return std::nullopt;
  }
  return plan;
}

void FileSystem::count_operation() {
  ++operation_count_;
  if (!fault_plan_ || fault_plan_->at != operation_count_) return;
  if (fault_plan_->kind == FaultKind::kKill) kill_process_now();
  throw SystemError("injected failure at operation " + std::to_string(operation_count_));
}

void FileSystem::remove_stale_temporaries_in(std::string_view directory) {
  if (has_nul(directory)) return;
  std::string resolved = resolve(directory);
  if (resolved.empty()) resolved = ".";
  std::vector<std::string> entries;
  try {
    entries = list_directory(resolved);
  } catch (const SystemError&) {
    return;
  }
  // The writer removes a target's stale temporaries before it writes the
  // target; here the targets are taken from the temporaries' own names
  // (the tag is the last one in a name: PID-N.part follows it).
  std::set<std::string> targets;
  for (const std::string& entry : entries) {
    if (looks_temporary(entry)) targets.insert(entry.substr(0, entry.rfind(kTemporaryTag)));
  }
  for (const std::string& target : targets) remove_stale_temporaries(resolved, target);
  // A cached listing may still show what went; that is rare enough to drop
  // them all.
  for (const std::string& entry : entries) {
    if (looks_temporary(entry) && !stat(resolved + "/" + entry)) {
      forget_listings();
      return;
    }
  }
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
