// The run-wide state of the IDS tables.
#pragma once

#include "core/run.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace orvex {

class IdsTable;

struct IdsState {
  // Game directory -> table name exactly as requested -> the parsed table.
  // A table is parsed at most once per game and name; failed loads are not
  // stored, so a later lookup tries again.
  std::unordered_map<std::string,
                     std::unordered_map<std::string, std::shared_ptr<const IdsTable>>>
      tables;
};

// This run's IDS table cache, created on first use.
IdsState& ids_state(Run& run);

}  // namespace orvex
