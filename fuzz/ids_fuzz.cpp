// Fuzzes the IDS tokenisers and grammar: the input is an IDS text (header
// line included), read with the prototype tokeniser and with the plain one.
// Reading may fail only with a reported failure (or NoIdsTable); the parsing
// contexts are balanced afterwards and the tables answer lookups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "scripts/bcs.h"
#include "scripts/ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run(in, out, err, {"orvex"});
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool prototypes : {true, false}) {
    try {
      orvex::IdsTable table = orvex::read_ids_table(run, "FUZZ", text, prototypes);
      for (const orvex::IdsEntry& entry : table.entries()) {
        if (!table.by_number(entry.number) || !table.by_name(entry.name)) std::abort();
        if (table.all_by_number(entry.number).empty()) std::abort();
      }
    } catch (const orvex::Failure&) {
    }
    if (!run.util.contexts.empty()) std::abort();
  }
  return 0;
}
