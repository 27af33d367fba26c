// Variables, predefined names, substitution and expression evaluation.
#include "installer/var.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_regex.h"
#include "core/util_strings.h"
#include "dialogues/dc.h"
#include "installer/var_state.h"
#include "resources/load_state.h"

namespace orvex {

namespace {

// One row of the table. The name is a view of a string literal, so the whole table can be built at
// compile time. Values may repeat (BIO and EXISTANCE5 are both 460), so the table answers name to
// value and not the reverse.
struct Predefined {
  std::string_view name;
  int32_t value;
};

// Sorted by name (byte order) for the binary search below.
constexpr std::array<Predefined, 83> kPredefined = {{
    {"AREA_CITY", 252},
    {"AREA_DAY", 260},
    {"AREA_DUNGEON", 256},
    {"AREA_FOREST", 248},
    {"AREA_NIGHT", 264},
    {"ATTACK1", 220},
    {"ATTACK2", 224},
    {"ATTACK3", 228},
    {"ATTACK4", 232},
    {"BATTLE_CRY1", 200},
    {"BATTLE_CRY2", 204},
    {"BATTLE_CRY3", 208},
    {"BATTLE_CRY4", 212},
    {"BATTLE_CRY5", 216},
    {"BIO", 460},
    {"BORED", 196},
    {"COMPLIMENT1", 352},
    {"COMPLIMENT2", 356},
    {"COMPLIMENT3", 360},
    {"CRITICAL_HIT", 424},
    {"CRITICAL_MISS", 428},
    {"DAMAGE", 236},
    {"DESC", 84},
    {"DIALOGUE_DEFAULT", 412},
    {"DIALOGUE_HOSTILE", 408},
    {"DYING", 240},
    {"EXISTANCE1", 444},
    {"EXISTANCE2", 448},
    {"EXISTANCE3", 452},
    {"EXISTANCE4", 456},
    {"EXISTANCE5", 460},
    {"HAPPY", 172},
    {"HIDDEN_IN_SHADOWS", 444},
    {"HURT", 244},
    {"IDENTIFIED_DESC", 84},
    {"INITIAL_MEETING", 164},
    {"INSULT", 340},
    {"INTERACTION1", 320},
    {"INTERACTION2", 324},
    {"INTERACTION3", 328},
    {"INTERACTION4", 332},
    {"INTERACTION5", 336},
    {"INVENTORY_FULL", 436},
    {"LEADER", 188},
    {"MISCELLANEOUS", 384},
    {"MORALE", 168},
    {"NAME1", 8},
    {"NAME2", 12},
    {"PICKED_POCKET", 440},
    {"REACT_TO_DIE_GENERAL", 376},
    {"REACT_TO_DIE_SPECIFIC", 380},
    {"RESPONSE_TO_COMPLIMENT2", 388},
    {"RESPONSE_TO_COMPLIMENT3", 392},
    {"RESPONSE_TO_INSULT1", 396},
    {"RESPONSE_TO_INSULT2", 400},
    {"RESPONSE_TO_INSULT3", 404},
    {"SELECT_ACTION1", 292},
    {"SELECT_ACTION2", 296},
    {"SELECT_ACTION3", 300},
    {"SELECT_ACTION4", 304},
    {"SELECT_ACTION5", 308},
    {"SELECT_ACTION6", 312},
    {"SELECT_ACTION7", 316},
    {"SELECT_COMMON1", 268},
    {"SELECT_COMMON2", 272},
    {"SELECT_COMMON3", 276},
    {"SELECT_COMMON4", 280},
    {"SELECT_COMMON5", 284},
    {"SELECT_COMMON6", 288},
    {"SELECT_RARE1", 416},
    {"SELECT_RARE2", 420},
    {"SET_A_TRAP", 452},
    {"SPECIAL1", 364},
    {"SPECIAL2", 368},
    {"SPECIAL3", 372},
    {"SPELL_DISRUPTED", 448},
    {"STORE_NAME", 12},
    {"TARGET_IMMUNE", 432},
    {"TIRED", 192},
    {"UNHAPPY_ANNOYED", 176},
    {"UNHAPPY_BREAKING", 184},
    {"UNHAPPY_SERIOUS", 180},
    {"UNIDENTIFIED_DESC", 80},
}};
// A row added out of order stops the build here instead of making the binary search miss names at
// run time. Equal neighbours would pass this check, and the search would then find the first of
// them.
static_assert(std::is_sorted(kPredefined.begin(), kPredefined.end(),
                             [](const Predefined& a, const Predefined& b) { return a.name < b.name; }));

// The word characters of \b in the regular expressions.
bool is_word_char(unsigned char c) {
  // Spelled out as ASCII ranges, so the answer does not depend on the locale and bytes above 127
  // end a word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The key found at text[i] (a "%"), as its length; 0 when none.
size_t key_at(const VarState& state, std::string_view text, size_t i,
              const std::string** value) {
  // The search starts after the opening "%". For "%%" it finds the very next character, which
  // gives a span of length 2, the key of the empty name.
  size_t end = text.find('%', i + 1);
  while (end != std::string_view::npos) {
    size_t length = end - i + 1;
    // Spans grow with each round, so once one is longer than the longest key no later one can
    // match. The limit counts both outer percent signs: the name a%b gives 5.
    if (length > state.longest_key) return 0;
    auto found = state.variables.find(text.substr(i, length));
    if (found != state.variables.end()) {
      *value = &found->second;
      // The shortest matching span wins: with a and a%b both set, "%a%b%" finds %a%. The pointer
      // handed back refers to the table's own value, which the caller copies before anything can
      // change it.
      return length;
    }
    // Only names holding a "%" make a longer span worth trying.
    if (state.keys_with_inner_percent == 0) return 0;
    end = text.find('%', end + 1);
  }
  return 0;
}

// Cuts the text into word runs and other bytes in one pass and appends to a separate output, so a
// number put in is never looked at again.
std::string substitute_predefined(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
      continue;
    }
    // The whole run is taken before the lookup. That is why NAME10 stays as it is and does not
    // become "80".
    size_t start = i;
    while (i < text.size() && is_word_char(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view word = text.substr(start, i - start);
    if (auto value = predefined_value(word)) {
      out += std::to_string(*value);
    } else {
      out += word;
    }
  }
  return out;
}

// --- Evaluation -------------------------------------------------------------------

int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Parsing happens after substitution, so a literal may be put together from several pieces: with x
// = 5, "%x%%x%" is read as 55. On failure both forms are printed before the throw, since the
// substituted text alone would not show which literal was meant.
int32_t eval_literal(Run& run, const std::string& text) {
  std::string substituted = substitute_all(run, text);
  if (auto value = parse_integer(substituted)) return *value;
  log_and_print(run, "ERROR: cannot convert ~%s~ (or ~%s~) to an integer\n", text.c_str(),
                substituted.c_str());
  throw Failure("Not An Integer");
}

// Both special cases must come before the plain division, which C++ leaves undefined for them.
// Other quotients are cut toward zero: -7 / 2 is -3.
int32_t divide(int32_t left, int32_t right) {
  if (right == 0) return 0;
  // The one quotient that does not fit wraps like every other result.
  if (right == -1) return wrap(-static_cast<int64_t>(left));
  return left / right;
}

// The walk shared by both evaluators: a stack of frames, each a node and the
// number of its children evaluated so far. `step` looks at a frame and the
// value of the child that just finished and either finishes the node (gives
// its value) or asks for one more child; so AND, OR and ?: ask only for the
// children that decide.
template <class Result>
struct Step {
  bool done;
  Result value;    // when done
  tp2::ExprId next;  // otherwise: the child to evaluate
};

// For (+ 1 2) the root at stage 0 asks for its left child. That literal finishes with 1, is popped
// and moves the root to stage 1; the right child does the same with 2, and the root at stage 2
// finishes with 3. The pending nodes sit in a vector, so the depth of the tree costs heap and not
// call stack.
template <class Result, class Node, class StepFn>
Result walk(const tp2::ExprTree<Node>& tree, StepFn&& step) {
  struct Frame {
    tp2::ExprId id;
    int stage;
  };
  // An empty tree has no root to start from and gives 0 or false.
  if (tree.empty()) return Result{};
  std::vector<Frame> stack{{tree.root(), 0}};
  Result last{};
  while (true) {
    // This reference is good only until the stack is pushed or popped, which may move or destroy
    // the frame. Nothing below reads it after the step has returned.
    Frame& frame = stack.back();
    Step<Result> s = step(tree.node(frame.id), frame.stage, last);
    if (s.done) {
      last = s.value;
      stack.pop_back();
      if (stack.empty()) return last;
      // The parent learns from its stage that one more child is finished and that `last` now holds
      // that child's value.
      ++stack.back().stage;
    } else {
      stack.push_back({s.next, 0});
    }
  }
}

}  // namespace

VarState& var_state(Run& run) { return run.var.get(); }

void set_variable(Run& run, const std::string& name, const std::string& value) {
  if (run.settings().debug_assign) {
    log_and_print(run, "Processing SET ~%s~ = ~%s~\n", name.c_str(), value.c_str());
  }
  VarState& state = var_state(run);
  std::string key = "%" + name + "%";
  // Setting a known name again replaces the value and reports no insertion. The two counters below
  // depend on names alone, so they need no update then.
  auto [entry, inserted] = state.variables.insert_or_assign(std::move(key), value);
  if (inserted) {
    // Both counters must follow each new key. A key longer than longest_key would never be matched
    // by key_at, and a name with an inner "%" would be missed while the other count is 0.
    state.longest_key = std::max(state.longest_key, entry->first.size());
    if (name.find('%') != std::string::npos) ++state.keys_with_inner_percent;
    // Trigger and action texts of dialogues get the variables substituted;
    // until the first variable is set there is nothing to substitute, so the
    // dialogue tools learn of the table only now.
    if (state.variables.size() == 1) {
      // The lambda captures nothing and reads the table when it is called, so variables set later
      // are seen as well. It leaves predefined names alone, because words such as MORALE have
      // their own meaning in scripts.
      set_script_text_substitution(
          run, [](Run& r, const std::string& text) { return substitute_variables(r, text); });
    }
  }
}

// Returns a copy, which a later set_variable does not change. A variable set to the empty string
// gives an empty string, not nullopt.
std::optional<std::string> variable_value(Run& run, std::string_view name) {
  const VarState& state = var_state(run);
  auto found = state.variables.find("%" + std::string(name) + "%");
  if (found == state.variables.end()) return std::nullopt;
  return found->second;
}

std::optional<int32_t> predefined_value(std::string_view name) {
  // The search gives the first row not less than the name, which need not be equal to it: NAME10
  // lands on NAME2. Hence the comparison that follows.
  auto found = std::lower_bound(kPredefined.begin(), kPredefined.end(), name,
                                [](const Predefined& p, std::string_view n) { return p.name < n; });
  if (found == kPredefined.end() || found->name != name) return std::nullopt;
  return found->value;
}

std::string substitute_variables(Run& run, std::string_view text) {
  const VarState& state = var_state(run);
  size_t percent = text.find('%');
  if (state.variables.empty() || percent == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, percent));
  size_t i = percent;
  // At the top of each round text[i] is a "%", which key_at relies on.
  while (i < text.size()) {
    const std::string* value = nullptr;
    size_t length = key_at(state, text, i, &value);
    if (length > 0) {
      out += *value;
      i += length;
    } else {
      // A "%" that opens no key is copied alone, so the "%" that ended the failed span can still
      // open one. In "100% of %a%" the span "% of %" is no key, yet %a% is found next.
      out += '%';
      ++i;
    }
    size_t next = text.find('%', i);
    if (next == std::string_view::npos) next = text.size();
    out.append(text.substr(i, next - i));
    i = next;
  }
  return out;
}

// Variables go first, so a value of NAME2 ends up as 12. The other order would also turn the
// reference %NAME1% into %8%.
std::string substitute_all(Run& run, std::string_view text) {
  return substitute_predefined(substitute_variables(run, text));
}

int32_t eval_expr(Run& run, const tp2::ValueExpr& expression) {
  using namespace tp2::value;
  using S = Step<int32_t>;
  // Each node's result is cut to 32 bits before its parent sees it, and comparisons arrive here as
  // 0 or 1.
  auto done = [](int64_t v) { return S{true, wrap(v), 0}; };
  auto ask = [](tp2::ExprId child) { return S{false, 0, child}; };
  // Two operands evaluated left first: stage 0 asks for the left, stage 1
  // keeps its value and asks for the right, stage 2 combines.
  std::vector<int32_t> lefts;
  // `lefts` works as a stack beside the one in walk. A right operand pushes and pops its own
  // entries before it finishes, so the top is again this node's left. In (- 10 (- 5 2)) 10 is
  // pushed, then 5; the inner node pops 5 and gives 3, the outer pops 10 and gives 7.
  auto binary = [&](const auto& n, int stage, int32_t last, auto combine) {
    if (stage == 0) return ask(n.left);
    if (stage == 1) {
      lefts.push_back(last);
      return ask(n.right);
    }
    int32_t left = lefts.back();
    lefts.pop_back();
    // Widened to 64 bits, the sum, difference or product of two 32-bit values cannot overflow
    // before it is wrapped.
    return done(combine(static_cast<int64_t>(left), static_cast<int64_t>(last)));
  };
  return walk<int32_t>(expression, [&](const Node& node, int stage, int32_t last) {
    return std::visit(
        tp2::Overloaded{
            [&](const Literal& n) { return done(eval_literal(run, n.text)); },
            [&](const Not& n) { return stage == 0 ? ask(n.operand) : done(last == 0); },
            [&](const Add& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l + r; }); },
            [&](const Subtract& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l - r; }); },
            [&](const Multiply& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l * r; }); },
            [&](const Divide& n) {
              return binary(n, stage, last, [](int64_t l, int64_t r) {
                return static_cast<int64_t>(divide(static_cast<int32_t>(l), static_cast<int32_t>(r)));
              });
            },
            [&](const Equal& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l == r; }); },
            [&](const Greater& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l > r; }); },
            [&](const GreaterEqual& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l >= r; }); },
            [&](const Less& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l < r; }); },
            [&](const LessEqual& n) { return binary(n, stage, last, [](int64_t l, int64_t r) { return l <= r; }); },
            [&](const And& n) {
              // The left value is needed at stage 1 alone, so nothing goes on `lefts`. Reaching
              // stage 2 means the left was not 0, and the right decides: 5 AND 7 gives 1, not 7.
              if (stage == 0) return ask(n.left);
              if (stage == 1) return last == 0 ? done(0) : ask(n.right);
              return done(last != 0);
            },
            [&](const Or& n) {
              if (stage == 0) return ask(n.left);
              if (stage == 1) return last != 0 ? done(1) : ask(n.right);
              return done(last != 0);
            },
            [&](const Conditional& n) {
              // The chosen branch is the second child evaluated, so stage 2 passes its value on
              // unchanged.
              if (stage == 0) return ask(n.condition);
              if (stage == 1) return ask(last != 0 ? n.then_value : n.else_value);
              return done(last);
            },
        },
        node);
  });
}

// Uses the same walk with bool results. No left operand has to be kept, because the right one is
// asked for only when the left did not decide, and its value is then the result.
bool eval_condition(Run& run, LoadedGame& game, const tp2::ActionCondition& condition) {
  using namespace tp2::condition;
  using S = Step<bool>;
  auto done = [](bool v) { return S{true, v, 0}; };
  auto ask = [](tp2::ExprId child) { return S{false, false, child}; };
  return walk<bool>(condition, [&](const Node& node, int stage, bool last) {
    return std::visit(
        tp2::Overloaded{
            [&](const And& n) {
              if (stage == 0) return ask(n.left);
              if (stage == 1) return last ? ask(n.right) : done(false);
              return done(last);
            },
            [&](const Or& n) {
              if (stage == 0) return ask(n.left);
              if (stage == 1) return last ? done(true) : ask(n.right);
              return done(last);
            },
            [&](const Not& n) { return stage == 0 ? ask(n.operand) : done(!last); },
            [&](const FileExists& n) { return done(file_exists(run, n.file)); },
            [&](const FileSize& n) { return done(file_size(run, n.file) == n.size); },
            [&](const FileExistsInGame& n) {
              // Asked before the game is searched, so a listed name counts as present even when
              // the lookup would not find it.
              if (is_allowed_missing(run, n.resource)) return done(true);
              auto [name, extension] = split_extension(upper(n.resource));
              // A question, not a read: a missing resource is no error here,
              // and nothing is extracted to answer it.
              return done(resource_exists(run, game, name, extension));
            },
            [&](const FileContains& n) {
              // The whole file is read for each evaluation, and a failure to read it leaves
              // through walk as an exception. The pattern may match anywhere in the contents.
              std::string contents = load_file(run, n.file);
              return done(Regex(n.pattern, Regex::kCaseInsensitive).search(contents));
            },
        },
        node);
  });
}

}  // namespace orvex
