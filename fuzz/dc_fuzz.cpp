// Fuzz target of the D compiler: what parses is compiled against the sample
// game's dialogues. The compilation may fail (with its message), but when it
// succeeds every dialogue of the table is resolved and must encode as DLG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "d_common.h"
#include "dialogues/dc.h"
#include "dialogues/dlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvex::fuzzing::GameRun g;
  std::vector<orvex::DAction> actions;
  if (!orvex::fuzzing::parse_d(g, text, actions)) return 0;
  try {
    orvex::compile_d(g.run, g.game(), std::move(actions));
  } catch (const orvex::Failure&) {
    return 0;
  }
  for (auto& [name, dialogue] : orvex::processed_dialogues(g.run)) orvex::dlg_bytes(g.run, dialogue);
  return 0;
}
