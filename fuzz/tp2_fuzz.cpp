// Fuzz target of the TP2 parser with its lexer: any bytes must parse or fail
// with a reported failure, with the parsing contexts balanced afterwards. A
// file that parses is dumped whole, and every value expression in it (copy
// conditions, patches, loops) is evaluated against a small variable table:
// evaluation ends with a number or a reported conversion failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/run.h"

#include "core/util_failure.h"
#include "core/util_parsing.h"
#include "installer/tp.h"
#include "installer/var.h"

namespace {

using namespace orvex::tp2;

void evaluate(orvex::Run& run, const ValueExpr& value) {
  try {
    orvex::eval_expr(run, value);
  } catch (const orvex::Failure&) {
  }
}

void walk_patches(orvex::Run& run, const std::vector<Patch>& patches);

void walk_conditions(orvex::Run& run, const std::vector<CopyCondition>& conditions) {
  for (const CopyCondition& c : conditions) {
    if (const auto* e = std::get_if<IfEval>(&c)) evaluate(run, e->value);
  }
}

void walk_patches(orvex::Run& run, const std::vector<Patch>& patches) {
  for (const Patch& p : patches) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (requires { x.offset; }) evaluate(run, x.offset);
          if constexpr (requires { x.value; }) evaluate(run, x.value);
          if constexpr (requires { x.count; }) evaluate(run, x.count);
          if constexpr (std::is_same_v<T, patch::While>) {
            evaluate(run, x.condition);
            walk_patches(run, x.body);
          }
          if constexpr (std::is_same_v<T, patch::Set2daEntry>) {
            evaluate(run, x.row);
            evaluate(run, x.column);
            evaluate(run, x.required_columns);
          }
        },
        p.kind);
  }
}

// Block nesting is bounded by the parser, so this recursion is too.
void walk_actions(orvex::Run& run, const std::vector<Action>& actions) {
  for (const Action& a : actions) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (requires { x.patches; }) walk_patches(run, x.patches);
          if constexpr (requires { x.conditions; }) walk_conditions(run, x.conditions);
          if constexpr (std::is_same_v<T, action::ActionIf>) {
            walk_actions(run, x.then_actions);
            walk_actions(run, x.else_actions);
          }
        },
        a.kind);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  orvex::set_variable(run, "x", "5");
  orvex::set_variable(run, "big", "2147483647");
  orvex::set_variable(run, "self", "%self%");

  Tp2File file;
  try {
    file = orvex::parse_text(run, "fuzz.tp2", text, "parsing .tp2 files",
                             [&](orvex::LexBuffer& buffer) {
                               return orvex::parse_tp2_file(run, buffer);
                             });
  } catch (const orvex::Failure&) {
    if (!run.util.contexts.empty()) std::abort();
    return 0;
  }
  if (!run.util.contexts.empty()) std::abort();
  if (dump(file).empty()) std::abort();
  for (const Flag& flag : file.flags) {
    if (const auto* always = std::get_if<flag::Always>(&flag)) walk_actions(run, always->actions);
  }
  for (const Component& component : file.components) walk_actions(run, component.actions);
  return 0;
}
