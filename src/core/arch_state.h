// What the platform services learn once at start-up.
#pragma once

#include <string>
#include <vector>

namespace orvex {

struct ArchState {
  // The paths of BG2Main.Exe, BGMain.Exe, IDMain.Exe and Torment.Exe as the
  // registry gives them ("." when unknown), then the built-in default.
  std::vector<std::string> registry_answers;
};

}  // namespace orvex
