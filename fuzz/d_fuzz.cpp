// Fuzz target of the D parser with its lexer and the checks of its script
// texts, against the sample game: any bytes must parse or fail with a
// reported failure, with the parsing contexts balanced afterwards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvex::fuzzing::GameRun g;
  std::vector<orvex::DAction> actions;
  orvex::fuzzing::parse_d(g, text, actions);
  return 0;
}
