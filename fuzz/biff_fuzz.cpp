// Plain archives ("BIFFV1  ") given arbitrary headers, tables and data.
#include "biff_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvex::fuzzing::fuzz_archive(data, size, "BIFFV1  ");
}
