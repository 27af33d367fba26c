// The script model, argument slots, the IDS table cache and the BCS writer.
#include "scripts/bcs.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "core/stats.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "resources/load.h"
#include "scripts/ids_state.h"
#include "scripts/idslexer.h"
#include "scripts/idslexer2.h"
#include "scripts/idsparser.h"

namespace orvex {

// Implements the script model's three services: numbering a trigger's or action's fixed fields as
// typed argument slots, parsing and caching IDS tables for each game directory, and writing a
// Script as BCS text. Slots come in two forms that must agree: a list consumed through take_slot,
// and direct lookup by type and index. Both rely on the same id test and the same split of str1.
// Tables live in the state kept by the Run, so a lookup may load, parse and store one before
// returning a reference. The writer walks blocks, triggers, responses and actions in order,
// passing text to the sink through one buffer.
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
  // One list serves both kinds of record: trigger ids and action ids are tested against the same
  // numbers.
  switch (id) {
    case 30: case 109: case 115: case 246: case 256: case 268: case 335:
    case 0x400F: case 0x4034: case 0x4035:
      return true;
    default:
      return false;
  }
}

std::pair<std::string, std::string> split_scope_and_name(const std::string& str1) {
  // With fewer than six characters everything counts as scope and the name is empty: "LOCAL" gives
  // ("", "LOCAL"), while "GLOBALDoor" gives ("Door", "GLOBAL").
  if (str1.size() < 6) return {std::string(), str1};
  return {str1.substr(6), str1.substr(0, 6)};
}

namespace {

// Pushes three String slots for a scope-and-name id and two otherwise. string_slot must number
// them identically, or trigger_slot and action_slot would disagree with the lists.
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
  // Two integers, at most three strings and one object make six, so the vector never regrows.
  slots.reserve(6);
  slots.push_back({IdsArgType::Integer, t.int1});
  slots.push_back({IdsArgType::Integer, t.int2});
  add_strings(slots, t.id, t.str1, t.str2);
  slots.push_back({IdsArgType::Object, t.object});
  return slots;
}

std::vector<Slot> action_slots(const Action& a) {
  std::vector<Slot> slots;
  // Two objects, three integers, one point and at most three strings make nine.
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
    // str1 has used up indexes 0 and 1, so index 2 becomes 1 and reaches str2 below; index 3
    // becomes 2 and finds nothing.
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
      // The value is moved out before the erase, which invalidates the iterator. Erasing keeps the
      // remaining slots in order, so repeated calls walk through a type from first to last.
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
      // The view points into the record itself, so it must not outlive the trigger.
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
  // From here the context is popped exactly once, either after a successful parse or before the
  // error travels on.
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
  // The key is the name as spelled by the caller, so two spellings of one table are parsed and
  // stored separately.
  if (auto found = tables.find(name); found != tables.end()) return *found->second;
  Resource resource = load_resource(run, game, true, name, "IDS");
  bool prototypes = !game.has_subrace || name == "ACTION" || name == "TRIGGER";
  auto table = std::make_shared<const IdsTable>(read_ids_table(run, name, resource.contents, prototypes));
  log_or_print(run, "[%s.IDS] parsed\n", name.c_str());
  // The reference is taken before the pointer is moved into the cache. Moving a shared_ptr leaves
  // the table where it is, so the reference stays good while the cache entry lives.
  const IdsTable& result = *table;
  tables.emplace(name, std::move(table));
  return result;
}

void forget_ids_table(Run& run, const std::string& name) {
  const std::string key = upper(name);
  for (auto& [directory, tables] : ids_state(run).tables) {
    // Both sides are upper-cased because the cache keys keep their callers' spelling; "race" and
    // "RACE" both go. A reference obtained earlier from get_ids_table must not be relied on after
    // this.
    std::erase_if(tables, [&](const auto& entry) { return upper(entry.first) == key; });
  }
}

// --- Writing --------------------------------------------------------------------

namespace {

// The text is laid out in a buffer of its own through a pointer, each record
// first making sure of room for its fixed part, and goes to the sink in
// pieces of about 64 KB: a script is mostly short numbers, and appending
// them one by one to a string cost more than everything else.
class BcsWriter {
 public:
  BcsWriter(bool has_subrace, TextSink sink)
      : has_subrace_(has_subrace), sink_(sink), buffer_(new char[kChunk + kSlack]) {
    p_ = buffer_.get();
  }

  void script(const Script& script) {
    room(8);
    literal("SC\n");
    for (const Block& block : script) {
      room(16);
      literal("CR\nCO\n");
      for (const Trigger& t : block.conditions) trigger(t);
      room(16);
      literal("CO\nRS\n");
      for (const Response& r : block.responses) response(r);
      room(16);
      literal("RS\nCR\n");
    }
    room(8);
    literal("SC\n");
    // The last piece leaves only here, since there is no flush on destruction.
    flush();
  }

 private:
  static constexpr size_t kChunk = 1 << 16;
  // Room for the fixed part of any record: an object's numbers, an action's
  // numbers and keywords (at most 12 characters a number).
  static constexpr size_t kSlack = 512;

  void flush() {
    sink_.write(std::string_view(buffer_.get(), static_cast<size_t>(p_ - buffer_.get())));
    p_ = buffer_.get();
  }
  // At least n bytes may be written without further checks (n <= kSlack).
  void room(size_t n) {
    // The buffer holds 65536 + 512 = 66048 bytes. At position 65540, room(512) would need 66052,
    // so it flushes first; an empty buffer then has space for any permitted n.
    if (static_cast<size_t>(p_ - buffer_.get()) + n > kChunk + kSlack) flush();
  }
  template <size_t N>
  void literal(const char (&text)[N]) {
    // N counts the terminating null, which must not reach the file.
    std::memcpy(p_, text, N - 1);
    p_ += N - 1;
  }
  void number(int32_t value) {
    if (value >= 0 && value < 10) {
      *p_++ = static_cast<char>('0' + value);  // most numbers of a script
    } else {
      // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
      // its 12 and its error code needs no check.
      p_ = std::to_chars(p_, p_ + 12, value).ptr;
    }
  }
  void number(int32_t value, char after) {
    number(value);
    *p_++ = after;
  }
  // A string between double quotes, then room for n more bytes. Strings may
  // be of any length: a long one goes to the sink directly.
  void quoted(const std::string& text, size_t then) {
    // With then = 1, a text of 509 bytes still goes through the buffer (512), and one of 510 does
    // not (513).
    if (text.size() + 2 + then > kSlack) {
      room(1);
      *p_++ = '"';
      // The opening quote and everything before it must reach the sink ahead of the text written
      // directly, or the output would be out of order.
      flush();
      sink_.write(text);
      room(1 + then);
      *p_++ = '"';
      return;
    }
    room(text.size() + 2 + then);
    *p_++ = '"';
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
    *p_++ = '"';
  }

  void trigger(const Trigger& t) {
    room(96);
    literal("TR\n");
    number(t.id, ' ');
    number(t.int1, ' ');
    number(t.negated ? 1 : 0, ' ');
    number(t.int2, ' ');
    number(t.int3, ' ');
    quoted(t.str1, 1);
    *p_++ = ' ';
    quoted(t.str2, 1);
    *p_++ = ' ';
    // The object reserves its own space, which may use up what was reserved above; hence the new
    // room call after it.
    object(t.object);
    room(8);
    literal("TR\n");
  }

  void response(const Response& r) {
    room(24);
    literal("RE\n");
    // No blank follows the weight: a weight of 100 with one action begins "100AC".
    number(r.weight);
    for (const Action& a : r.actions) action(a);
    room(8);
    literal("RE\n");
  }

  void action(const Action& a) {
    room(24);
    literal("AC\n");
    number(a.id);
    object(a.actor);
    object(a.obj2);
    object(a.obj3);
    // Three objects have been written since the last reservation, so the numbers need their own.
    room(96);
    number(a.int1, ' ');
    number(a.point.x, ' ');
    number(a.point.y, ' ');
    number(a.int2, ' ');
    number(a.int3);
    quoted(a.str1, 1);
    *p_++ = ' ';
    // The 8 bytes asked for cover the closing " AC" and its line feed, written without another
    // check.
    quoted(a.str2, 8);
    literal(" AC\n");
  }

  void object(const Object& o) {
    room(kSlack);
    // Most objects of a script are empty (an action's actor and third
    // object nearly always): written in one piece.
    static const Object kEmpty;
    // This compares every field, unlike object_is_empty, so an object with only a subrace or rect
    // set is not cut short. The two literals must stay identical to what the long path below
    // writes for a default Object.
    if (o == kEmpty) {
      if (has_subrace_) {
        literal("OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n");
      } else {
        literal("OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n");
      }
      return;
    }
    literal("OB\n");
    number(o.ea, ' ');
    number(o.general, ' ');
    number(o.race, ' ');
    // Besides adding subrace, this layout moves class from fourth place to last among the
    // specifiers.
    if (has_subrace_) {
      number(o.subrace, ' ');
      number(o.specific, ' ');
      number(o.gender, ' ');
      number(o.alignment, ' ');
      number(o.class_, ' ');
    } else {
      number(o.class_, ' ');
      number(o.specific, ' ');
      number(o.gender, ' ');
      number(o.alignment, ' ');
    }
    for (int32_t identifier : o.identifiers) number(identifier, ' ');
    if (has_subrace_) {
      *p_++ = '[';
      number(o.rect.x1, '.');
      number(o.rect.y1, '.');
      number(o.rect.x2, '.');
      number(o.rect.y2, ']');
      *p_++ = ' ';
      // After the name come a blank, two numbers of at most 12 characters with their blanks, and
      // the 3-byte keyword: 28 bytes at most, within the 40 reserved.
      quoted(o.name, 40);
      *p_++ = ' ';
      number(o.tail1, ' ');
      number(o.tail2, ' ');
      literal("OB\n");
    } else {
      quoted(o.name, 8);
      literal("OB\n");
    }
  }

  bool has_subrace_;
  TextSink sink_;
  std::unique_ptr<char[]> buffer_;
  // The next byte to write; flush moves it back to the start of buffer_.
  char* p_ = nullptr;
};

}  // namespace

void write_bcs(bool has_subrace, TextSink sink, const Script& script) {
  // The writer lives for this one call, and script flushes before returning, so the sink has the
  // whole text by then.
  BcsWriter(has_subrace, sink).script(script);
}

void write_bcs(const LoadedGame& game, TextSink sink, const Script& script) {
  write_bcs(game.has_subrace, sink, script);
}

}  // namespace orvex
