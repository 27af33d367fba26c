#include "core/run.h"

#include "core/arch.h"

namespace orvex {

Run::Run(std::istream& in, std::ostream& out, std::ostream& err, std::vector<std::string> args,
         std::string term_value)
    : console{in, out, err}, arguments(std::move(args)), term(std::move(term_value)) {
  arch.registry_answers = game_registry_paths();
}

Run::~Run() = default;

void Run::leave_memory_to_exit() {
  load.abandon();
  ids.abandon();
  dlg.abandon();
  texts.abandon();
  var.abandon();
  dc.abandon();
  (void)kept_until_exit_.release();
}

}  // namespace orvex
