/*
 * Builds a run from its streams, arguments and TERM value, and stores the registry answers at
 * construction.
 */
#include "core/run.h"

#include "core/arch.h"

namespace orvex {

Run::Run(std::istream& in, std::ostream& out, std::ostream& err, std::vector<std::string> args,
         std::string term_value)
    : console{in, out, err}, arguments(std::move(args)), term(std::move(term_value)) {
  arch.registry_answers = game_registry_paths();
}

Run::~Run() = default;

}  // namespace orvex
