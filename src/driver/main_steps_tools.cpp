// The steps of the run sequence that run the authoring tools. None is built
// yet: asking for one ends the run with an error naming the option.
#include <optional>
#include <string>

#include "driver/main_steps.h"

namespace orvex::steps {

namespace {

// A comparison is asked for when either of its two options is given.
void comparison(const std::optional<std::string>& from, const std::optional<std::string>& to,
                const std::string& options) {
  if (from || to) not_built(options);
}

}  // namespace

void automate(Run& run) {
  if (!run.settings().automate_folders.empty()) not_built("--automate");
}

void forceify(Run& run) {
  if (run.settings().forceify_source) not_built("--forceify");
}

void make_tlk(Run& run) {
  if (!run.settings().make_tlk_sources.empty()) not_built("--make-tlk");
}

void traify_tlk(Run& run) {
  if (!run.settings().tra_for_tlk) return;
  // Its search patterns are its own: the string search of the run finds
  // none afterwards.
  run.settings().string_search_patterns.clear();
  not_built("--traify-tlk");
}

void extract_kits(Run& run) {
  if (run.settings().kit_start > 0) not_built("--extract-kits");
}

void traify(Run& run) {
  if (run.settings().traify_source) not_built("--traify");
}

void compare_bytes(Run& run) {
  comparison(run.settings().cmp_from, run.settings().cmp_to, "--cmp-from/--cmp-to");
}

void compare_dlg(Run& run) {
  comparison(run.settings().dcmp_from, run.settings().dcmp_to, "--dcmp-from/--dcmp-to");
}

void compare_tlk(Run& run) {
  comparison(run.settings().tlkcmp_from, run.settings().tlkcmp_to, "--tlkcmp-from/--tlkcmp-to");
}

void compare_tra(Run& run) {
  comparison(run.settings().tcmp_from, run.settings().tcmp_to, "--tcmp-from/--tcmp-to");
}

void list_effects(Run& run) {
  const auto& inputs = run.settings().effect_inputs;
  if (!inputs.empty()) not_built("effect listing of [" + inputs.front() + "]");
}

}  // namespace orvex::steps
