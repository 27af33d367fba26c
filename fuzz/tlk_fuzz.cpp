// Fuzz target of the TLK reader: any bytes must give a table or a failure,
// and a table written out must read back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "resources/tlk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  std::string contents(reinterpret_cast<const char*>(data), size);
  try {
    orvex::StringTable table = orvex::read_string_table(run, "fuzz.tlk", contents);
    std::string bytes = orvex::string_table_bytes(table);
    orvex::StringTable again = orvex::read_string_table(run, "again.tlk", bytes);
    if (again != table || orvex::string_table_bytes(again) != bytes) std::abort();
  } catch (const orvex::Failure&) {
  }
  return 0;
}
