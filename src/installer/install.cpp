// The installation driver.
#include "installer/install.h"

#include "core/util.h"

namespace orvex {

void install_tp2(Run&, LoadedGame&, const Host&, const std::string& tp2_file, const tp2::Tp2File&) {
  throw Failure("installing [" + tp2_file + "] is not built yet");
}

void note_string_replaced(Run&, LoadedGame&, int32_t) {}

}  // namespace orvex
