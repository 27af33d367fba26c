// The script compiler.
#include "scripts/bafparser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "resources/load.h"
#include "resources/resource_names.h"
#include "scripts/baflexer.h"
#include "scripts/ids.h"
#include "texts/translations.h"

namespace orvex {

namespace {

// Only the innermost object functions of an argument and the first
// specifiers of a bracket can ever be stored (five identifiers, eight
// specifiers); the compile fails at the first one past those. An argument
// keeps a few more than that and the count of all, so that a hostile text
// nesting functions or listing specifiers by the million costs no memory.
constexpr size_t kKeptFunctions = 8;
constexpr size_t kKeptSpecifiers = 9;

// The value of an argument inside its object functions, if any.
enum class Form { Symbol, Int, Str, Brackets };

struct Specifier {
  bool is_symbol = false;
  int32_t number = 0;       // INTEGER, or 0 for ANYONE
  std::string_view symbol;  // SYMBOL
};

// One argument as written (texts already resolved into strrefs), before it
// is bound to a prototype. Texts point into the lexer's buffer, which lives
// as long as the parse; the specifiers and function names sit in the
// parser's pools (Pools below), from the given positions.
struct Argument {
  Form form = Form::Int;
  int32_t number = 0;     // Int
  std::string_view text;  // Symbol, Str
  size_t specifier_count = 0;  // Brackets: all of them; the first ones are kept
  size_t specifiers = 0;       // where the kept ones start
  size_t function_count = 0;   // enclosing functions; the innermost ones are kept
  size_t functions = 0;        // where the ring of kept names starts

  bool is_function() const { return function_count > 0; }
};

// The specifiers and function names of the arguments of one trigger or
// action (an override's target and its call included), reused from one to
// the next.
struct Pools {
  std::vector<Specifier> specifiers;
  std::vector<std::string_view> functions;

  void clear() {
    specifiers.clear();
    functions.clear();
  }
  const Specifier& specifier(const Argument& arg, size_t i) const {
    return specifiers[arg.specifiers + i];
  }
  // The k-th function counted from the innermost (k = 0); only the
  // innermost kKeptFunctions are known.
  std::string_view function_from_inside(const Argument& arg, size_t k) const {
    return functions[arg.functions + (arg.function_count - 1 - k) % kKeptFunctions];
  }
};

// Bound argument values by type, in prototype order.
struct Values {
  std::vector<int32_t> integers;
  std::vector<std::string> strings;
  std::vector<Point> points;
  std::vector<Object> objects;

  void clear() {
    integers.clear();
    strings.clear();
    points.clear();
    objects.clear();
  }
  int32_t integer(size_t k) const { return k < integers.size() ? integers[k] : 0; }
  std::string string(size_t k) { return k < strings.size() ? std::move(strings[k]) : std::string(); }
  Point point(size_t k) const { return k < points.size() ? points[k] : Point{}; }
  Object object(size_t k) { return k < objects.size() ? std::move(objects[k]) : Object{}; }
};

std::string str(std::string_view text) { return std::string(text); }

// The entries of one IDS table found so far by name, for the life of a
// compiler (one script, or every script text of a D file): open addressing
// over a power-of-two array. The names are copies (nearly all are short
// enough to sit inside the string), since the compiler outlives the texts
// it reads. A compile looks a name up for nearly every word it reads, so
// this is on the hot path.
class TableCache {
 public:
  const IdsTable* table = nullptr;  // nullptr: the table has no entries

  // The entry cached for the name, or nullptr with `slot` set to where it
  // goes (add()).
  bool lookup(std::string_view name, const IdsEntry*& entry, size_t& slot) const {
    if (slots_.empty()) {
      slot = 0;
      return false;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) {
        slot = i;
        return false;
      }
      if (s.name == name) {
        entry = s.entry;
        return true;
      }
    }
  }
  void add(std::string_view name, const IdsEntry* entry, size_t slot) {
    if ((used_ + 1) * 2 > slots_.size()) {
      grow();
      const IdsEntry* unused;
      lookup(name, unused, slot);
    }
    slots_[slot] = Slot{std::string(name), entry, true};
    ++used_;
  }

 private:
  struct Slot {
    std::string name;
    const IdsEntry* entry = nullptr;
    bool used = false;
  };
  // The length and the first and last eight bytes, mixed: names are short,
  // and two that share all of these only probe a little further.
  static size_t hash(std::string_view text) {
    uint64_t head = 0, tail = 0;
    const size_t n = std::min<size_t>(text.size(), 8);
    if (n > 0) {
      std::memcpy(&head, text.data(), n);
      std::memcpy(&tail, text.data() + text.size() - n, n);
    }
    uint64_t hash = (head * 0x9E3779B97F4A7C15u) ^ (tail + text.size()) * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<size_t>(hash ^ (hash >> 31));
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    const size_t mask = slots_.size() - 1;
    for (Slot& s : old) {
      if (!s.used) continue;
      size_t i = hash(s.name) & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = std::move(s);
    }
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

class BafParser {
 public:
  BafParser(Run& run, LoadedGame& game, LexBuffer& buffer) : run_(run), game_(game) {
    start(buffer);
  }
  // A compiler for several texts in turn, each started with start().
  BafParser(Run& run, LoadedGame& game) : run_(run), game_(game) {}

  // Starts reading `buffer`. The tables' caches and the scratch lists carry
  // over from the text before; the texts a text writes are resolved afresh,
  // as in a compiler of its own.
  void start(LexBuffer& buffer) {
    lexer_.emplace(run_, buffer);
    wrote_texts_ = false;
    resolved_locals_.clear();
    resolved_translations_.clear();
    advance();
  }

  // script = block*
  Script script() {
    Script script;
    while (is(BafTokenKind::If)) script.push_back(block());
    require(BafTokenKind::Eof);
    return script;
  }

  // condition*
  std::vector<Trigger> trigger_list() {
    std::vector<Trigger> triggers;
    while (starts_condition()) condition(triggers.emplace_back());
    require(BafTokenKind::Eof);
    return triggers;
  }

  // Whether the text read since start() wrote a text (~text~ or @N): the
  // only place either is accepted is an argument's value.
  bool wrote_texts() const { return wrote_texts_; }

  // action*
  std::vector<Action> action_list() {
    std::vector<Action> actions;
    while (starts_action()) action(actions.emplace_back());
    require(BafTokenKind::Eof);
    return actions;
  }

 private:
  // --- Tokens ---------------------------------------------------------------------

  bool is(BafTokenKind kind) const { return token_.kind == kind; }
  bool starts_condition() const { return is(BafTokenKind::Bang) || is(BafTokenKind::Symbol); }
  bool starts_action() const {
    return is(BafTokenKind::Symbol) || is(BafTokenKind::ActionOverride);
  }
  void advance() { token_ = lexer_->next(); }
  [[noreturn]] void fail() { syntax_error(run_, "syntax error"); }
  // The current token must be of the kind; it stays current, so that a
  // compile step right after it reports at it.
  void require(BafTokenKind kind) {
    if (!is(kind)) fail();
  }
  void expect(BafTokenKind kind) {
    require(kind);
    advance();
  }
  std::string_view text() const { return lexer_->text(token_); }

  // --- Grammar --------------------------------------------------------------------

  // block = IF condition* THEN response* END
  Block block() {
    Block block;
    expect(BafTokenKind::If);
    conditions_.clear();
    while (starts_condition()) condition(conditions_.emplace_back());
    take(conditions_, block.conditions);
    expect(BafTokenKind::Then);
    responses_.clear();
    while (is(BafTokenKind::Response)) response(responses_.emplace_back());
    take(responses_, block.responses);
    expect(BafTokenKind::End);
    return block;
  }

  // The records gathered in a reused list, moved into one of exactly their
  // number: one allocation instead of one for every doubling.
  template <class Record>
  static void take(std::vector<Record>& gathered, std::vector<Record>& into) {
    into.reserve(gathered.size());
    into.insert(into.end(), std::make_move_iterator(gathered.begin()),
                std::make_move_iterator(gathered.end()));
    gathered.clear();
  }

  // condition = ["!"] SYMBOL "(" arguments ")", compiled into `trigger`
  void condition(Trigger& trigger) {
    pools_.clear();
    bool negated = false;
    if (is(BafTokenKind::Bang)) {
      negated = true;
      advance();
    }
    require(BafTokenKind::Symbol);
    const std::string_view name = text();
    advance();
    expect(BafTokenKind::LeftParen);
    arguments(args_);
    require(BafTokenKind::RightParen);
    compile_trigger(name, negated, args_, trigger);
    advance();
  }

  // response = RESPONSE "#" INTEGER action*, into `response`
  void response(Response& response) {
    expect(BafTokenKind::Response);
    expect(BafTokenKind::Hash);
    require(BafTokenKind::Integer);
    response.weight = token_.number;
    advance();
    actions_.clear();
    while (starts_action()) action(actions_.emplace_back());
    take(actions_, response.actions);
  }

  // action = call | ACTIONOVERRIDE "(" argument "," call [")"], compiled
  // into `action`
  void action(Action& action) {
    pools_.clear();
    if (!is(BafTokenKind::ActionOverride)) return call(action);
    advance();
    expect(BafTokenKind::LeftParen);
    override_target_.clear();
    override_target_.push_back(argument());
    expect(BafTokenKind::Comma);
    call(action);
    action.actor = compile_override_target(override_target_);
    if (is(BafTokenKind::RightParen)) advance();
  }

  // call = SYMBOL "(" arguments ")"
  void call(Action& action) {
    require(BafTokenKind::Symbol);
    const std::string_view name = text();
    advance();
    expect(BafTokenKind::LeftParen);
    arguments(args_);
    require(BafTokenKind::RightParen);
    compile_action(name, args_, action);
    advance();
  }

  // arguments = nothing | argument ("," argument)*
  void arguments(std::vector<Argument>& args) {
    args.clear();
    if (is(BafTokenKind::RightParen)) return;
    for (;;) {
      args.push_back(argument());
      if (!is(BafTokenKind::Comma)) return;
      advance();
    }
  }

  // argument = SYMBOL | SYMBOL "(" [argument] ")" | value. The functions
  // around a value are read in a loop, never by recursion.
  Argument argument() {
    Argument arg;
    while (is(BafTokenKind::Symbol)) {
      const std::string_view name = text();
      advance();
      if (!is(BafTokenKind::LeftParen)) {
        arg.form = Form::Symbol;
        arg.text = name;
        return close_functions(arg);
      }
      if (arg.function_count == 0) {
        arg.functions = pools_.functions.size();
        pools_.functions.resize(arg.functions + kKeptFunctions);
      }
      pools_.functions[arg.functions + arg.function_count % kKeptFunctions] = name;
      ++arg.function_count;
      advance();
      if (is(BafTokenKind::RightParen)) {
        // F() is F(Myself).
        arg.form = Form::Symbol;
        arg.text = "Myself";
        return close_functions(arg);
      }
    }
    value(arg);
    return close_functions(arg);
  }

  Argument close_functions(const Argument& arg) {
    for (size_t i = 0; i < arg.function_count; ++i) expect(BafTokenKind::RightParen);
    return arg;
  }

  // INTEGER | STRING | TILDE_STRING [sound] [TILDE_STRING [sound]] |
  // TRANS_REF | "[" specifiers "]"
  void value(Argument& arg) {
    switch (token_.kind) {
      case BafTokenKind::Integer:
        arg.form = Form::Int;
        arg.number = token_.number;
        advance();
        return;
      case BafTokenKind::String:
        arg.form = Form::Str;
        arg.text = text();
        advance();
        return;
      case BafTokenKind::TildeString: {
        wrote_texts_ = true;
        LocalString local;
        local.male_text = str(text());
        advance();
        local.male_sound = sound();
        if (is(BafTokenKind::TildeString)) {
          local.female_text = str(text());
          advance();
          local.female_sound = sound();
        } else {
          local.female_text = local.male_text;
          local.female_sound = local.male_sound;
        }
        arg.form = Form::Int;
        arg.number = resolve_local_string(local);
        return;
      }
      case BafTokenKind::TransRef:
        wrote_texts_ = true;
        arg.form = Form::Int;
        arg.number = resolve_translation(token_.number);
        advance();
        return;
      case BafTokenKind::LeftBracket:
        arg.form = Form::Brackets;
        arg.specifiers = pools_.specifiers.size();
        advance();
        if (is(BafTokenKind::RightBracket)) {
          advance();
          return;
        }
        for (;;) {
          Specifier specifier;
          if (is(BafTokenKind::Integer)) {
            specifier.number = token_.number;
          } else if (is(BafTokenKind::Anyone)) {
            specifier.number = 0;
          } else if (is(BafTokenKind::Symbol)) {
            specifier.is_symbol = true;
            specifier.symbol = text();
          } else {
            fail();
          }
          if (arg.specifier_count < kKeptSpecifiers) pools_.specifiers.push_back(specifier);
          ++arg.specifier_count;
          advance();
          if (!is(BafTokenKind::Dot)) break;
          advance();
        }
        expect(BafTokenKind::RightBracket);
        return;
      default:
        fail();
    }
  }

  // sound = "[" SYMBOL "]", optional
  std::string sound() {
    if (!is(BafTokenKind::LeftBracket)) return std::string();
    advance();
    require(BafTokenKind::Symbol);
    std::string sound = str(text());
    advance();
    expect(BafTokenKind::RightBracket);
    return sound;
  }

  // --- Texts ----------------------------------------------------------------------

  // A text met again in the same compile resolves as it did the first time
  // (the tables and the queue of new strings only grow meanwhile), so each
  // is resolved once: scripts repeat their lines.
  int32_t resolve_local_string(const LocalString& local) {
    note_local_string(run_, local);
    if (auto found = resolved_locals_.find(local); found != resolved_locals_.end()) {
      return found->second;
    }
    TextRef resolved = resolve_text_if_game(run_, local);
    if (const auto* strref = std::get_if<TextStrref>(&resolved)) {
      resolved_locals_.emplace(local, strref->strref);
      return strref->strref;
    }
    syntax_error(run_, format("unable to resolve TLK string ~%s~", local.male_text.c_str()));
  }

  int32_t resolve_translation(int32_t number) {
    if (auto found = resolved_translations_.find(number); found != resolved_translations_.end()) {
      return found->second;
    }
    TextRef resolved = resolve_text_if_game(run_, TextTranslation{number});
    if (const auto* strref = std::get_if<TextStrref>(&resolved)) {
      resolved_translations_.emplace(number, strref->strref);
      return strref->strref;
    }
    syntax_error(run_, format("unable to resolve translation string @%ld", static_cast<long>(number)));
  }

  // --- Compiling ------------------------------------------------------------------

  void compile_trigger(std::string_view name, bool negated, const std::vector<Argument>& args,
                       Trigger& trigger) {
    const IdsEntry* entry = entry_of(trigger_table_, "TRIGGER", name);
    if (!entry) syntax_error(run_, format("[%s] not found in TRIGGER.IDS", str(name).c_str()));
    bind(name, args, entry->args);
    if (is_scope_and_name(entry->number)) join_scope_and_name(values_);
    trigger.id = entry->number;
    trigger.negated = negated;
    trigger.int1 = values_.integer(0);
    trigger.int2 = values_.integer(1);
    trigger.str1 = values_.string(0);
    trigger.str2 = values_.string(1);
    trigger.object = values_.object(0);
  }

  void compile_action(std::string_view name, const std::vector<Argument>& args, Action& action) {
    const IdsEntry* entry = entry_of(action_table_, "ACTION", name);
    if (!entry) syntax_error(run_, format("[%s] not found in ACTION.IDS", str(name).c_str()));
    bind(name, args, entry->args);
    if (is_scope_and_name(entry->number)) join_scope_and_name(values_);
    action.id = entry->number;
    action.obj2 = values_.object(0);
    action.obj3 = values_.object(1);
    action.int1 = values_.integer(0);
    action.point = values_.point(0);
    action.int2 = values_.integer(1);
    action.int3 = values_.integer(2);
    action.str1 = values_.string(0);
    action.str2 = values_.string(1);
  }

  // The target of an ActionOverride, bound as the one Object argument
  // `Actor` of "ActionOverride".
  Object compile_override_target(const std::vector<Argument>& target) {
    static const std::vector<IdsArg> kPrototype = {IdsArg{IdsArgType::Object, "Actor", ""}};
    bind("ActionOverride", target, kPrototype);
    return values_.object(0);
  }

  // The entry of a trigger or action name; nullptr when it cannot be found
  // for any reason (the table missing or damaged included).
  const IdsEntry* entry_of(TableCache*& cache, const char* table, std::string_view name) {
    try {
      if (!cache) cache = &table_cache(table);
      return find(*cache, name);
    } catch (const Failure&) {
      return nullptr;
    }
  }

  // The variable name and its scope, the first two strings, become one:
  // the scope followed by the name. A string the text left out (reported
  // as too few arguments) counts as empty.
  static void join_scope_and_name(Values& values) {
    std::vector<std::string>& strings = values.strings;
    std::string name = strings.empty() ? std::string() : std::move(strings[0]);
    std::string scope = strings.size() < 2 ? std::string() : std::move(strings[1]);
    strings.erase(strings.begin(), strings.begin() + static_cast<long>(std::min<size_t>(2, strings.size())));
    strings.insert(strings.begin(), scope + name);
  }

  // Arguments and prototype, pairwise in order, into values_.
  void bind(std::string_view name, const std::vector<Argument>& args,
            const std::vector<IdsArg>& prototype) {
    values_.clear();
    const size_t pairs = std::min(args.size(), prototype.size());
    for (size_t i = 0; i < pairs; ++i) convert(name, args[i], prototype[i], values_);
    if (args.size() > prototype.size()) {
      recover(format("Too many arguments to [%s]. Recovering.", str(name).c_str()));
    } else if (args.size() < prototype.size()) {
      recover(format("Not enough arguments to [%s]. Recovering.", str(name).c_str()));
    }
  }

  // Reports at the current position and goes on.
  // The compile goes on, but an error was reported: the run's status says
  // that something failed.
  void recover(const std::string& message) {
    run_.item_failed = true;
    try {
      syntax_error(run_, message);
    } catch (const SyntaxError&) {
    }
  }

  [[noreturn]] void mismatch(std::string_view name, const IdsArg& expected) {
    syntax_error(run_, mismatch_text(name, expected));
  }
  static std::string mismatch_text(std::string_view name, const IdsArg& expected) {
    return format("Type mismatch in \"%s\" argument of [%s].\n\tExpecting type \"%s\".",
                  expected.name.c_str(), str(name).c_str(), arg_type_name(expected.type));
  }

  // One argument for one prototype argument, by the argument's form and the
  // expected type.
  void convert(std::string_view name, const Argument& arg, const IdsArg& expected,
               Values& values) {
    switch (expected.type) {
      case IdsArgType::Object:
        values.objects.push_back(encode_object(name, arg, expected));
        return;
      case IdsArgType::Action:
        mismatch(name, expected);
      case IdsArgType::Point:
        if (!arg.is_function() && arg.form == Form::Brackets && arg.specifier_count == 2 &&
            !pools_.specifier(arg, 0).is_symbol && !pools_.specifier(arg, 1).is_symbol) {
          values.points.push_back(
              Point{pools_.specifier(arg, 0).number, pools_.specifier(arg, 1).number});
          return;
        }
        mismatch(name, expected);
      case IdsArgType::String:
        if (!arg.is_function() && arg.form == Form::Str) {
          values.strings.emplace_back(arg.text);
          return;
        }
        if (!arg.is_function() && arg.form == Form::Symbol) {
          recover(mismatch_text(name, expected) + " Recovering.");
          values.strings.emplace_back(arg.text);
          return;
        }
        mismatch(name, expected);
      case IdsArgType::Integer:
        if (arg.is_function()) mismatch(name, expected);
        switch (arg.form) {
          case Form::Int:
            values.integers.push_back(arg.number);
            return;
          case Form::Str:
            values.integers.push_back(integer_of_symbol(name, arg.text, expected, true));
            return;
          case Form::Symbol:
            values.integers.push_back(integer_of_symbol(name, arg.text, expected, false));
            return;
          case Form::Brackets:
            if (arg.specifier_count == 1 && pools_.specifier(arg, 0).is_symbol) {
              values.integers.push_back(
                  integer_of_symbol(name, pools_.specifier(arg, 0).symbol, expected, false));
              return;
            }
            mismatch(name, expected);
        }
    }
    mismatch(name, expected);
  }

  // A name (or a string) given for an Integer argument.
  int32_t integer_of_symbol(std::string_view name, std::string_view symbol, const IdsArg& expected,
                            bool from_string) {
    if (expected.ids_file.empty()) {
      if (from_string) return parse_integer(symbol).value_or(0);
      mismatch(name, expected);
    }
    try {
      if (const IdsEntry* entry = find(table_cache(expected.ids_file), symbol)) {
        return entry->number;
      }
    } catch (const Failure&) {
      // A table that cannot be read has no such name either.
    }
    if (std::optional<int32_t> number = parse_integer(symbol)) return *number;
    recover(format("[%s] argument [%s] not found in [%s.IDS]", str(name).c_str(),
                   str(symbol).c_str(), expected.ids_file.c_str()));
    return 0;
  }

  // --- Objects --------------------------------------------------------------------

  // The object an argument names. Identifiers are filled from the inside
  // out: a bare name takes identifier 1, then each enclosing function the
  // next one, up to identifier 5.
  Object encode_object(std::string_view name, const Argument& arg, const IdsArg& expected) {
    Object object;
    int position = 4;  // 4, 3, 2, 1, 0 are identifiers 1 to 5
    switch (arg.form) {
      case Form::Symbol:
        object.identifiers[0] = object_number(arg.text);
        --position;
        break;
      case Form::Str:
        object.name = arg.text;
        break;
      case Form::Brackets:
        brackets(object, arg);
        break;
      case Form::Int:
        if (!arg.is_function()) mismatch(name, expected);
        syntax_error(run_, format("expecting compound object specifier or "
                                  "[bracket.object.specifier], got integer %ld",
                                  static_cast<long>(arg.number)));
    }
    // The compile stops at the first function past identifier 5, so only
    // the innermost ones an argument keeps are ever looked at.
    for (size_t k = 0; k < arg.function_count; ++k) {
      if (position < 0) throw Failure("assign to unknown compound position");
      object.identifiers[static_cast<size_t>(4 - position)] =
          object_number(pools_.function_from_inside(arg, k));
      --position;
    }
    return object;
  }

  // The specifiers of a bracket, in the game's bracket layout.
  void brackets(Object& object, const Argument& arg) {
    const bool subrace = game_.has_subrace;
    int32_t* const plain[] = {&object.ea,       &object.general, &object.race,
                              &object.class_,   &object.specific, &object.gender,
                              &object.alignment};
    int32_t* const with_subrace[] = {&object.ea,     &object.general,  &object.race,
                                     &object.subrace, &object.class_,  &object.specific,
                                     &object.gender,  &object.alignment};
    int32_t* const* fields = subrace ? with_subrace : plain;
    const size_t layout = subrace ? std::size(with_subrace) : std::size(plain);
    // The compile stops at the first specifier past the layout, which is
    // within the ones an argument keeps.
    for (size_t i = 0; i < arg.specifier_count && i < kKeptSpecifiers; ++i) {
      const Specifier& specifier = pools_.specifier(arg, i);
      if (specifier.is_symbol) {
        if (i >= layout) specifier_ids_file(subrace, static_cast<int>(i));  // fails
        const IdsEntry* entry = nullptr;
        try {
          entry = find(specifier_table(i), specifier.symbol);
        } catch (const NotFound&) {
        }
        if (!entry) {
          syntax_error(run_, format("unknown object %s specifier [%s]",
                                    specifier_ids_file(subrace, static_cast<int>(i)).c_str(),
                                    str(specifier.symbol).c_str()));
        }
        *fields[i] = entry->number;
      } else {
        if (i >= layout) throw Failure("assign to unknown bracket position");
        *fields[i] = specifier.number;
      }
    }
  }

  int32_t object_number(std::string_view symbol) {
    if (!object_table_) object_table_ = &table_cache("OBJECT");
    const IdsEntry* entry = find(*object_table_, symbol);
    if (!entry) throw NotFound(format("[%s] not found in OBJECT.IDS", str(symbol).c_str()));
    return entry->number;
  }

  // --- Tables ---------------------------------------------------------------------

  // ids_of_sym of ids.h: the entry named exactly so, else in any case;
  // nullptr when neither exists or the table has no entries. Each name is
  // looked up once per compile.
  const IdsEntry* find(TableCache& cache, std::string_view symbol) {
    if (!cache.table) return nullptr;
    const IdsEntry* entry = nullptr;
    size_t slot = 0;
    if (cache.lookup(symbol, entry, slot)) return entry;
    std::string key(symbol);
    entry = cache.table->by_name(key);
    if (!entry) entry = cache.table->by_upper_name(upper(key));
    cache.add(symbol, entry, slot);
    return entry;
  }

  // The table of a specifier position within the layout.
  TableCache& specifier_table(size_t position) {
    TableCache*& cache = specifier_tables_[position];
    if (!cache) cache = &table_cache(specifier_ids_file(game_.has_subrace, static_cast<int>(position)));
    return *cache;
  }

  // The tables in use, kept for the length of the compile. A table that
  // cannot be loaded fails as its load does, and is asked for again next
  // time, as the lookups of ids.h do; one without entries has no names.
  TableCache& table_cache(const std::string& name) {
    if (auto found = tables_.find(name); found != tables_.end()) return found->second;
    TableCache cache;
    try {
      cache.table = &get_ids_table(run_, game_, name);
    } catch (const NoIdsTable&) {
      return empty_table_;
    }
    return tables_.emplace(name, std::move(cache)).first->second;
  }

  Run& run_;
  LoadedGame& game_;
  std::optional<BafLexer> lexer_;
  BafToken token_;
  bool wrote_texts_ = false;
  // Scratch space reused from one trigger or action to the next.
  Pools pools_;
  std::vector<Argument> args_;
  std::vector<Argument> override_target_;
  Values values_;
  std::vector<Trigger> conditions_;
  std::vector<Action> actions_;
  std::vector<Response> responses_;
  // Node-based, so the caches below stay where they are.
  std::unordered_map<std::string, TableCache> tables_;
  TableCache empty_table_;
  TableCache* trigger_table_ = nullptr;
  TableCache* action_table_ = nullptr;
  TableCache* object_table_ = nullptr;
  std::array<TableCache*, 8> specifier_tables_{};
  std::unordered_map<LocalString, int32_t, LocalStringHash, LocalStringEqual> resolved_locals_;
  std::unordered_map<int32_t, int32_t> resolved_translations_;
};

// Runs `compile` on a buffer for `text` in a parsing context of its own.
template <class Compile>
auto in_own_context(Run& run, const std::string& context_name, std::string text,
                    Compile&& compile) {
  std::shared_ptr<LexBuffer> buffer = open_lexer_on_string(run, context_name, std::move(text));
  try {
    auto result = compile(*buffer);
    pop_context(run);
    return result;
  } catch (const Failure& failure) {
    try {
      parse_error(run, "", failure.what());
    } catch (const Failure&) {
      // The report's own failure is dropped; the first one goes on.
    }
    pop_context(run);
    throw;
  } catch (...) {
    pop_context(run);
    throw;
  }
}

}  // namespace

Script compile_baf(Run& run, LoadedGame& game, std::string text, const std::string& file_name) {
  return parse_text(run, file_name, std::move(text), "parsing .baf files",
                    [&](LexBuffer& buffer) { return BafParser(run, game, buffer).script(); });
}

Script compile_baf(Run& run, std::string text, const std::string& file_name) {
  return parse_text(run, file_name, std::move(text), "parsing .baf files", [&](LexBuffer& buffer) {
    return BafParser(run, current_game(run), buffer).script();
  });
}

std::vector<Trigger> compile_trigger_list(Run& run, LoadedGame& game, LexBuffer& buffer) {
  return BafParser(run, game, buffer).trigger_list();
}

std::vector<Action> compile_action_list(Run& run, LoadedGame& game, LexBuffer& buffer) {
  return BafParser(run, game, buffer).action_list();
}

std::vector<Trigger> compile_trigger_list(Run& run, LoadedGame& game,
                                          const std::string& context_name, std::string text) {
  return in_own_context(run, context_name, std::move(text), [&](LexBuffer& buffer) {
    return compile_trigger_list(run, game, buffer);
  });
}

std::vector<Action> compile_action_list(Run& run, LoadedGame& game,
                                        const std::string& context_name, std::string text) {
  return in_own_context(run, context_name, std::move(text), [&](LexBuffer& buffer) {
    return compile_action_list(run, game, buffer);
  });
}

struct ScriptTextCompiler::Impl {
  Impl(Run& run, LoadedGame& game) : parser(run, game) {}
  BafParser parser;
};

ScriptTextCompiler::ScriptTextCompiler(Run& run, LoadedGame& game)
    : run_(run), game_(game), impl_(std::make_unique<Impl>(run, game)) {}

ScriptTextCompiler::~ScriptTextCompiler() = default;

bool ScriptTextCompiler::last_text_wrote_texts() const { return impl_->parser.wrote_texts(); }

std::string ScriptTextCompiler::reprint_trigger_text(const std::string& context_name,
                                                     std::string text, bool comments,
                                                     const StrrefPrinter& strref_printer) {
  std::vector<Trigger> triggers =
      in_own_context(run_, context_name, std::move(text), [&](LexBuffer& buffer) {
        impl_->parser.start(buffer);
        return impl_->parser.trigger_list();
      });
  std::string out;
  print_script_text(run_, game_, out, triggers, comments, strref_printer);
  return out;
}

std::string ScriptTextCompiler::reprint_action_text(const std::string& context_name,
                                                    std::string text, bool comments,
                                                    const StrrefPrinter& strref_printer) {
  std::vector<Action> actions =
      in_own_context(run_, context_name, std::move(text), [&](LexBuffer& buffer) {
        impl_->parser.start(buffer);
        return impl_->parser.action_list();
      });
  std::string out;
  print_script_text(run_, game_, out, actions, comments, strref_printer);
  return out;
}

std::string reprint_trigger_text(Run& run, LoadedGame& game, const std::string& context_name,
                                 std::string text, bool comments,
                                 const StrrefPrinter& strref_printer) {
  return ScriptTextCompiler(run, game)
      .reprint_trigger_text(context_name, std::move(text), comments, strref_printer);
}

std::string reprint_action_text(Run& run, LoadedGame& game, const std::string& context_name,
                                std::string text, bool comments,
                                const StrrefPrinter& strref_printer) {
  return ScriptTextCompiler(run, game)
      .reprint_action_text(context_name, std::move(text), comments, strref_printer);
}

void compile_baf_file(Run& run, LoadedGame& game, const std::string& file,
                      const std::string& output_directory, Backup backup, FileRole role) {
  Script script = compile_baf(run, game, platform::text_input(run.fs.read_file(file)), file);
  const std::string name = split_extension(final_component(file)).first + ".bcs";
  check_resource_file_name(name);
  auto out = open_for_writing(run, output_directory + "/" + name, FileFormat::kBinary, backup, role);
  write_bcs(game, out->stream(), script);
  out->close();
}

}  // namespace orvex
