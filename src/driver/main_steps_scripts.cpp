// The steps of the run sequence that compile and print scripts.
#include "driver/main_steps.h"

namespace orvex::steps {

void compile_baf(Run& /*run*/) {}
void print_scripts(Run& /*run*/) {}

}  // namespace orvex::steps
