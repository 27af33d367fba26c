#include "core/run.h"

#include "core/arch.h"

// Builds with a leak checker free everything: the memory left to the system
// would be reported as leaked, and the run would fail.
#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ORVEX_LEAK_CHECKED 1
#endif
#endif

namespace orvex {

Run::Run(std::istream& in, std::ostream& out, std::ostream& err, std::vector<std::string> args,
         std::string term_value)
    : console{in, out, err}, arguments(std::move(args)), term(std::move(term_value)) {
  arch.registry_answers = game_registry_paths();
}

Run::~Run() = default;

void Run::leave_memory_to_exit() {
#if !defined(ORVEX_LEAK_CHECKED)
  load.abandon();
  ids.abandon();
  dlg.abandon();
  texts.abandon();
  var.abandon();
  dc.abandon();
  (void)kept_until_exit_.release();
#endif
}

}  // namespace orvex
