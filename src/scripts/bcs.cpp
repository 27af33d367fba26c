// The script model, argument slots, the IDS table cache and the BCS writer.
#include "scripts/bcs.h"

#include <memory>
#include <optional>

#include "core/stats.h"
#include "core/util.h"
#include "resources/load.h"
#include "scripts/ids_state.h"
#include "scripts/idslexer.h"
#include "scripts/idslexer2.h"
#include "scripts/idsparser.h"

namespace orvex {

bool object_is_empty(const Object& o) {
  if (o.ea || o.general || o.race || o.class_ || o.specific || o.gender || o.alignment) {
    return false;
  }
  for (int32_t identifier : o.identifiers) {
    if (identifier) return false;
  }
  return o.name.empty();
}

// --- Argument slots -------------------------------------------------------------

bool is_scope_and_name(int32_t id) {
  switch (id) {
    case 30: case 109: case 115: case 246: case 256: case 268: case 335:
    case 0x400F: case 0x4034: case 0x4035:
      return true;
    default:
      return false;
  }
}

std::pair<std::string, std::string> split_scope_and_name(const std::string& str1) {
  if (str1.size() < 6) return {std::string(), str1};
  return {str1.substr(6), str1.substr(0, 6)};
}

namespace {

void add_strings(std::vector<Slot>& slots, int32_t id, const std::string& str1,
                 const std::string& str2) {
  if (is_scope_and_name(id)) {
    auto [name, scope] = split_scope_and_name(str1);
    slots.push_back({IdsArgType::String, std::move(name)});
    slots.push_back({IdsArgType::String, std::move(scope)});
  } else {
    slots.push_back({IdsArgType::String, str1});
  }
  slots.push_back({IdsArgType::String, str2});
}

}  // namespace

std::vector<Slot> trigger_slots(const Trigger& t) {
  std::vector<Slot> slots;
  slots.reserve(6);
  slots.push_back({IdsArgType::Integer, t.int1});
  slots.push_back({IdsArgType::Integer, t.int2});
  add_strings(slots, t.id, t.str1, t.str2);
  slots.push_back({IdsArgType::Object, t.object});
  return slots;
}

std::vector<Slot> action_slots(const Action& a) {
  std::vector<Slot> slots;
  slots.reserve(9);
  slots.push_back({IdsArgType::Object, a.obj2});
  slots.push_back({IdsArgType::Object, a.obj3});
  slots.push_back({IdsArgType::Integer, a.int1});
  slots.push_back({IdsArgType::Point, a.point});
  slots.push_back({IdsArgType::Integer, a.int2});
  slots.push_back({IdsArgType::Integer, a.int3});
  add_strings(slots, a.id, a.str1, a.str2);
  return slots;
}

namespace {

// The k-th String slot: str1, str2; or for the variables name, scope, str2.
std::optional<std::string> string_slot(int32_t id, const std::string& str1,
                                       const std::string& str2, int k) {
  if (is_scope_and_name(id)) {
    if (k < 2) {
      auto [name, scope] = split_scope_and_name(str1);
      return k == 0 ? name : scope;
    }
    --k;
  }
  if (k == 0) return str1;
  if (k == 1) return str2;
  return std::nullopt;
}

[[noreturn]] void no_slot(IdsArgType type) {
  throw NotFound(format("no %s argument left", arg_type_name(type)));
}

}  // namespace

SlotValue take_slot(std::vector<Slot>& slots, IdsArgType type) {
  for (auto i = slots.begin(); i != slots.end(); ++i) {
    if (i->type == type) {
      SlotValue value = std::move(i->value);
      slots.erase(i);
      return value;
    }
  }
  no_slot(type);
}

SlotView trigger_slot(const Trigger& t, IdsArgType type, int k) {
  switch (type) {
    case IdsArgType::Integer:
      if (k == 0) return t.int1;
      if (k == 1) return t.int2;
      break;
    case IdsArgType::String:
      if (auto s = string_slot(t.id, t.str1, t.str2, k)) return std::move(*s);
      break;
    case IdsArgType::Object:
      if (k == 0) return &t.object;
      break;
    case IdsArgType::Point:
    case IdsArgType::Action:
      break;
  }
  no_slot(type);
}

SlotView action_slot(const Action& a, IdsArgType type, int k) {
  switch (type) {
    case IdsArgType::Integer:
      if (k == 0) return a.int1;
      if (k == 1) return a.int2;
      if (k == 2) return a.int3;
      break;
    case IdsArgType::String:
      if (auto s = string_slot(a.id, a.str1, a.str2, k)) return std::move(*s);
      break;
    case IdsArgType::Object:
      if (k == 0) return &a.obj2;
      if (k == 1) return &a.obj3;
      break;
    case IdsArgType::Point:
      if (k == 0) return a.point;
      break;
    case IdsArgType::Action:
      break;
  }
  no_slot(type);
}

// --- IDS tables -------------------------------------------------------------------

IdsTable read_ids_table(Run& run, const std::string& name, const std::string& contents,
                        bool prototypes) {
  // The header line is dropped but its line feed kept, so that reported
  // lines count it.
  size_t line_feed = contents.find('\n');
  if (line_feed == std::string::npos) throw NoIdsTable(name);
  auto buffer = open_lexer_on_string(run, name, contents.substr(line_feed));
  std::vector<IdsEntry> entries;
  try {
    entries = time_phase(run, "parsing .ids files", [&] {
      IdsLexer lexer = prototypes ? prototype_ids_lexer(run, *buffer) : plain_ids_lexer(run, *buffer);
      return parse_ids(run, lexer);
    });
  } catch (...) {
    pop_context(run);
    throw;
  }
  pop_context(run);
  return IdsTable(std::move(entries));
}

const IdsTable& get_ids_table(Run& run, LoadedGame& game, const std::string& name) {
  auto& tables = ids_state(run).tables[game.game_directory];
  if (auto found = tables.find(name); found != tables.end()) return *found->second;
  Resource resource = load_resource(run, game, true, name, "IDS");
  bool prototypes = !game.has_subrace || name == "ACTION" || name == "TRIGGER";
  auto table = std::make_shared<const IdsTable>(read_ids_table(run, name, resource.contents, prototypes));
  log_or_print(run, "[%s.IDS] parsed\n", name.c_str());
  const IdsTable& result = *table;
  tables.emplace(name, std::move(table));
  return result;
}

// --- Writing --------------------------------------------------------------------

namespace {

class BcsWriter {
 public:
  BcsWriter(bool has_subrace, TextSink sink) : has_subrace_(has_subrace), sink_(sink) {
    out_.reserve(kChunk + 4096);
  }

  void script(const Script& script) {
    out_ += "SC\n";
    for (const Block& block : script) {
      out_ += "CR\nCO\n";
      for (const Trigger& t : block.conditions) trigger(t);
      out_ += "CO\nRS\n";
      for (const Response& r : block.responses) response(r);
      out_ += "RS\nCR\n";
      if (out_.size() >= kChunk) flush();
    }
    out_ += "SC\n";
    flush();
  }

 private:
  static constexpr size_t kChunk = 1 << 16;

  void flush() {
    sink_.write(out_);
    out_.clear();
  }
  void number(int64_t value) { append_decimal(out_, value); }
  void number_blank(int64_t value) {
    number(value);
    out_ += ' ';
  }
  void quoted(const std::string& text) {
    out_ += '"';
    out_ += text;
    out_ += '"';
  }

  void trigger(const Trigger& t) {
    out_ += "TR\n";
    number_blank(t.id);
    number_blank(t.int1);
    number_blank(t.negated ? 1 : 0);
    number_blank(t.int2);
    number_blank(t.int3);
    quoted(t.str1);
    out_ += ' ';
    quoted(t.str2);
    out_ += ' ';
    object(t.object);
    out_ += "TR\n";
  }

  void response(const Response& r) {
    out_ += "RE\n";
    number(r.weight);
    for (const Action& a : r.actions) action(a);
    out_ += "RE\n";
  }

  void action(const Action& a) {
    out_ += "AC\n";
    number(a.id);
    object(a.actor);
    object(a.obj2);
    object(a.obj3);
    number_blank(a.int1);
    number_blank(a.point.x);
    number_blank(a.point.y);
    number_blank(a.int2);
    number(a.int3);
    quoted(a.str1);
    out_ += ' ';
    quoted(a.str2);
    out_ += " AC\n";
  }

  void object(const Object& o) {
    // Most objects of a script are empty (an action's actor and third
    // object nearly always): written in one piece.
    static const Object kEmpty;
    if (o == kEmpty) {
      out_ += has_subrace_ ? "OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n"
                           : "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";
      return;
    }
    out_ += "OB\n";
    number_blank(o.ea);
    number_blank(o.general);
    number_blank(o.race);
    if (has_subrace_) {
      number_blank(o.subrace);
      number_blank(o.specific);
      number_blank(o.gender);
      number_blank(o.alignment);
      number_blank(o.class_);
    } else {
      number_blank(o.class_);
      number_blank(o.specific);
      number_blank(o.gender);
      number_blank(o.alignment);
    }
    for (int32_t identifier : o.identifiers) number_blank(identifier);
    if (has_subrace_) {
      out_ += '[';
      number(o.rect.x1);
      out_ += '.';
      number(o.rect.y1);
      out_ += '.';
      number(o.rect.x2);
      out_ += '.';
      number(o.rect.y2);
      out_ += "] ";
      quoted(o.name);
      out_ += ' ';
      number_blank(o.tail1);
      number_blank(o.tail2);
      out_ += "OB\n";
    } else {
      quoted(o.name);
      out_ += "OB\n";
    }
  }

  bool has_subrace_;
  TextSink sink_;
  std::string out_;
};

}  // namespace

void write_bcs(bool has_subrace, TextSink sink, const Script& script) {
  BcsWriter(has_subrace, sink).script(script);
}

void write_bcs(const LoadedGame& game, TextSink sink, const Script& script) {
  write_bcs(game.has_subrace, sink, script);
}

}  // namespace orvex
