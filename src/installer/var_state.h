// The run-wide state of the installer's variables.
#pragma once

#include "core/run.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvex {

// Hashes a string and a string_view alike, so that a key can be looked up
// from a slice of the text being substituted without copying it.
struct VarKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct VarState {
  // "%NAME%" (case-sensitive) -> value. Lives for the whole run, across
  // components and TP2 files; nothing removes entries.
  std::unordered_map<std::string, std::string, VarKeyHash, std::equal_to<>> variables;
  // Substitution finds keys between two percent signs; a name that itself
  // holds a percent sign makes it try longer spans, up to the longest key.
  size_t longest_key = 0;
  size_t keys_with_inner_percent = 0;
};

// This run's variables, created on first use.
VarState& var_state(Run& run);

}  // namespace orvex
