// The steps of the run sequence that run the authoring tools.
#include "driver/main_steps.h"

namespace orvex::steps {

void automate(Run& /*run*/) {}
void forceify(Run& /*run*/) {}
void make_tlk(Run& /*run*/) {}
void traify_tlk(Run& run) {
  if (!run.settings().tra_for_tlk) return;
  // The TRA file for the string table is not built yet. Its search patterns
  // are its own: the string search of the run finds none afterwards.
  run.settings().string_search_patterns.clear();
}
void extract_kits(Run& /*run*/) {}
void traify(Run& /*run*/) {}
void compare_bytes(Run& /*run*/) {}
void compare_dlg(Run& /*run*/) {}
void compare_tlk(Run& /*run*/) {}
void compare_tra(Run& /*run*/) {}
void list_effects(Run& /*run*/) {}

}  // namespace orvex::steps
