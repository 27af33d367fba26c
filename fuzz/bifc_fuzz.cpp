// Compressed archives ("BIFCV1.0") given arbitrary block headers and data.
#include "biff_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvex::fuzzing::fuzz_archive(data, size, "BIFCV1.0");
}
