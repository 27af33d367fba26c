// The steps of the run sequence that read and write dialogues and texts.
#include "driver/main_steps.h"

namespace orvex::steps {

void append_strings(Run& /*run*/) {}
void convert_dlg(Run& /*run*/) {}
void load_translations(Run& /*run*/) {}
void parse_d(Run& /*run*/) {}
void compile_d(Run& /*run*/) {}

}  // namespace orvex::steps
