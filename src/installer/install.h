// The installation driver: runs one parsed TP2 file against the game. Asks
// for the language and about every component, installs, re-installs and
// removes components, rolls a failed one back, puts back the components that
// had to be taken out, and commits the result (string tables, then the
// installation log). Covered by install_test.cpp and the end-to-end cases.
#pragma once

#include <cstdint>
#include <string>

#include "core/run.h"
#include "installer/host.h"
#include "installer/tp_records.h"
#include "resources/load.h"

namespace orvex {

void install_tp2(Run& run, LoadedGame& game, const Host& host, const std::string& tp2_file,
                 const tp2::Tp2File& tp2);

}  // namespace orvex
