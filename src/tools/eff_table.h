// The effect listing: the effects an item, spell or effect resource carries,
// by name, from the table of effect names indexed by opcode.
// Covered by eff_table_test.cpp.
#pragma once

#include <ostream>
#include <string>

#include "core/run.h"
#include "resources/load.h"

namespace orvex {

// Opcodes 0 to kEffectCount - 1 have a name in the table.
inline constexpr int kEffectCount = 320;

// The name of the opcode; fails with "nth" outside the table.
const std::string& effect_name(int opcode);
// effect_name, or "Unknown (%X)" for an opcode the table does not hold (the
// form the table itself uses for opcodes without a known meaning), so that
// one odd effect does not hide the others.
std::string effect_name_or_unknown(int64_t opcode);

// Writes "[name] has effects:" and one line per effect of the resource,
// found through the lookup (search directories and override first). A
// missing resource or a wrong signature fails after the header line.
void list_effects(Run& run, LoadedGame& game, const std::string& name, std::ostream& out);

}  // namespace orvex
