// The steps of the run sequence that run the authoring tools.
#include "driver/main_steps.h"

namespace orvex::steps {

void automate(Run& /*run*/) {}
void forceify(Run& /*run*/) {}
void make_tlk(Run& /*run*/) {}
void traify_tlk(Run& /*run*/) {}
void extract_kits(Run& /*run*/) {}
void traify(Run& /*run*/) {}
void compare_bytes(Run& /*run*/) {}
void compare_dlg(Run& /*run*/) {}
void compare_tlk(Run& /*run*/) {}
void compare_tra(Run& /*run*/) {}
void list_effects(Run& /*run*/) {}

}  // namespace orvex::steps
