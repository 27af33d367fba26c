// Fuzz target of expression evaluation and substitution. The input is read
// as a variable table followed by a small stack program that builds an
// expression tree (literals, NOT, the two-operand operators, ?:). The tree
// is evaluated by eval_expr and by a plain recursive evaluation written
// here from the rules (wrapping 32-bit arithmetic, x / 0 = 0, AND, OR and ?:
// evaluating only what decides); both must agree on the value, or both
// fail on the same literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"

#include "core/util_failure.h"
#include "core/util_parsing.h"
#include "installer/var.h"

namespace {

using namespace orvex::tp2;

// Hands out the fuzz input from front to back through one shared position, so what a byte means
// depends on how many were taken before it. Reads never go past size_: an exhausted input keeps
// yielding zeros, and callers need no bounds checks of their own.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The first byte picks the length, reduced to 0..most: with most = 6 a byte of 9 asks for 9 % 7
  // = 2 characters. The string comes out shorter when the input ends first.
  std::string bytes(size_t most) {
    size_t n = byte() % (most + 1);
    std::string s;
    while (n-- > 0 && !done()) s += static_cast<char>(byte());
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The indexing below takes a byte modulo 15, which must stay equal to the number of entries here.
const char* const kWords[] = {"0",          "1",       "-1",         "7",     "0x7FFFFFFF",
                              "-2147483648", "%v0%",   "%v1%",       "NAME1", "~%v0%~",
                              "1_000",      "0b101",   "%undefined%", "-0o17", "x"};

// The reference: recursion is fine, the tree is at most as deep as the
// input is long.
struct Reference {
  orvex::Run& run;
  std::optional<std::string> failed;  // the literal that failed

  // Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
  int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
  int32_t eval(const ValueExpr& tree, ExprId id) {
    const value::Node& node = tree.node(id);
    if (const auto* n = std::get_if<value::Literal>(&node)) {
      // Substitution comes before parsing, so a literal such as %v0% stands for whatever number
      // the variable's text spells.
      auto v = orvex::parse_integer(orvex::substitute_all(run, n->text));
      if (!v) throw orvex::Failure("Not An Integer");
      return *v;
    }
    if (const auto* n = std::get_if<value::Not>(&node)) return eval(tree, n->operand) == 0;
    if (const auto* n = std::get_if<value::Conditional>(&node)) {
      // Only the chosen branch is visited, so a bad literal in the other one must not make the
      // evaluation fail.
      return eval(tree, n->condition) != 0 ? eval(tree, n->then_value) : eval(tree, n->else_value);
    }
    if (const auto* n = std::get_if<value::And>(&node)) {
      return eval(tree, n->left) != 0 && eval(tree, n->right) != 0;
    }
    if (const auto* n = std::get_if<value::Or>(&node)) {
      return eval(tree, n->left) != 0 || eval(tree, n->right) != 0;
    }
    // The lambda is instantiated for every node type; the requires test drops the operand code for
    // those without two operands, and a node that no case handles ends in the abort.
    return std::visit(
        [&](const auto& b) -> int32_t {
          using T = std::decay_t<decltype(b)>;
          if constexpr (requires { b.left; b.right; }) {
            // Operands are widened to 64 bits, where no sum, difference or product of two 32-bit
            // values overflows. It also makes -2147483648 / -1 well defined: 2147483648, wrapped
            // back to -2147483648.
            int64_t l = eval(tree, b.left);
            int64_t r = eval(tree, b.right);
            if constexpr (std::is_same_v<T, value::Add>) return wrap(l + r);
            if constexpr (std::is_same_v<T, value::Subtract>) return wrap(l - r);
            if constexpr (std::is_same_v<T, value::Multiply>) return wrap(l * r);
            if constexpr (std::is_same_v<T, value::Divide>) return r == 0 ? 0 : wrap(l / r);
            if constexpr (std::is_same_v<T, value::Equal>) return l == r;
            if constexpr (std::is_same_v<T, value::Greater>) return l > r;
            if constexpr (std::is_same_v<T, value::GreaterEqual>) return l >= r;
            if constexpr (std::is_same_v<T, value::Less>) return l < r;
            if constexpr (std::is_same_v<T, value::LessEqual>) return l <= r;
          }
          std::abort();
        },
        node);
  }
};

// Replaces the top two trees by one; with fewer than two the operation is skipped, so any byte
// sequence is a valid program.
template <class Op>
void apply(std::vector<ValueExpr>& stack) {
  if (stack.size() < 2) return;
  // The top is the right operand: pushing 7, then 1, then subtracting gives 7 - 1.
  ValueExpr right = std::move(stack.back());
  stack.pop_back();
  stack.back() = value_binary<Op>(std::move(stack.back()), std::move(right));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});

  // Counts down so that the last two variables are v1 and v0, the names kWords refers to; a count
  // of 1 sets only v0, and 0 sets none.
  for (int n = input.byte() % 8; n > 0; --n) {
    std::string name = n <= 2 ? "v" + std::to_string(n - 1) : input.bytes(6);
    orvex::set_variable(run, name, input.bytes(12));
  }

  std::vector<ValueExpr> stack;
  // Each round takes at least one byte, which bounds both the loop and the size of the tree.
  while (!input.done()) {
    uint8_t op = input.byte();
    switch (op % 20) {
      case 0: case 1: case 2: stack.push_back(value_literal(kWords[input.byte() % 15])); break;
      case 3: stack.push_back(value_literal(input.bytes(8))); break;
      case 4: if (!stack.empty()) stack.back() = value_not(std::move(stack.back())); break;
      case 5: apply<value::Add>(stack); break;
      case 6: apply<value::Subtract>(stack); break;
      case 7: apply<value::Multiply>(stack); break;
      case 8: apply<value::Divide>(stack); break;
      case 9: apply<value::Equal>(stack); break;
      case 10: apply<value::And>(stack); break;
      case 11: apply<value::Or>(stack); break;
      case 12: apply<value::Greater>(stack); break;
      case 13: apply<value::GreaterEqual>(stack); break;
      case 14: apply<value::Less>(stack); break;
      case 15: apply<value::LessEqual>(stack); break;
      default:
        // Pops in reverse order of pushing: 1, 7, 0 becomes 1 ? 7 : 0.
        if (stack.size() >= 3) {
          ValueExpr e = std::move(stack.back());
          stack.pop_back();
          ValueExpr t = std::move(stack.back());
          stack.pop_back();
          stack.back() = value_conditional(std::move(stack.back()), std::move(t), std::move(e));
        }
        break;
    }
  }
  while (stack.size() > 1) apply<value::Add>(stack);
  // Leftover trees have been added together from the top down, a, b, c giving a + (b + c), so none
  // goes untested. Nothing is left to evaluate only if no literal was pushed.
  if (stack.empty()) return 0;

  const ValueExpr& tree = stack.back();
  // Stays empty when evaluation throws a Failure; other exceptions are not caught and end the
  // process.
  std::optional<int32_t> value;
  try {
    value = orvex::eval_expr(run, tree);
  } catch (const orvex::Failure&) {
  }
  std::optional<int32_t> expected;
  try {
    expected = Reference{run, {}}.eval(tree, tree.root());
  } catch (const orvex::Failure&) {
  }
  // Two empty optionals compare equal, so failing on both sides counts as agreement, while a value
  // on one side only aborts.
  if (value != expected) std::abort();
  if (dump(tree).empty()) std::abort();
  return 0;
}
