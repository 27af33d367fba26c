// The generated mega-mod TP2 shared by the TP2 benchmarks: components of 50
// actions each, the common kinds in turn (copies with patches and
// expressions, loops, conditions, COMPILE, APPEND, STRING_SET, EXTEND).
// Deterministic, so every run parses the same bytes.
#pragma once

#include <string>

namespace orvex::bench {

enum class Tp2ModTexts {
  kTranslated,  // a language with a TRA file, COMPILE ... USING, STRING_SET @N
  kWritten,     // no language, every text written out in the TP2
};

// A TP2 of `actions` actions whose mod files lie in `folder` (BACKUP is
// `folder`/backup).
std::string megamod_tp2(int actions, const std::string& folder, Tp2ModTexts texts);

}  // namespace orvex::bench
