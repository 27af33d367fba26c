// Uninstalling.
#include "installer/uninstall.h"

#include "core/util.h"

namespace orvex {

std::string component_backup_directory(const std::string& backup, int component) {
  return backup + "/" + std::to_string(component);
}

std::string uninstall_list_path(const std::string& backup, int component) {
  return component_backup_directory(backup, component) + "/UNINSTALL." + std::to_string(component);
}

bool uninstall_files(Run&, LoadedGame&, const tp2::Tp2File&, const std::string&, int, bool) {
  throw Failure("uninstalling is not built yet");
}

bool uninstall_component(Run&, LoadedGame&, const Host&, const std::string&, int, bool) {
  throw Failure("uninstalling is not built yet");
}

}  // namespace orvex
