// The script printer.
#include "scripts/bcs_printer.h"

#include <exception>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/util_bytes.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "resources/tlk.h"
#include "scripts/baflexer.h"

namespace orvex {

namespace {

// Text is collected here and handed to the sink once enough has piled up.
constexpr size_t kChunk = 1 << 16;

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// "OR" in any case.
bool is_or(const std::string& name) {
  return name.size() == 2 && upper_char(name[0]) == 'O' && upper_char(name[1]) == 'R';
}

class ScriptPrinter {
 public:
  ScriptPrinter(Run& run, LoadedGame& game, TextSink sink, bool comments,
                const StrrefPrinter& strref_printer)
      : run_(run), game_(game), sink_(sink), comments_(comments), strref_printer_(strref_printer) {}

  void script(const Script& script) {
    for (const Block& block : script) {
      out_ += "IF\n";
      // Triggers still to be indented as members of an OR; an OR inside an
      // OR adds its own count.
      int64_t or_pending = 0;
      for (const Trigger& t : block.conditions) {
        if (or_pending > 0) {
          out_ += "    ";
          --or_pending;
        } else {
          out_ += "  ";
        }
        const IdsEntry& entry = trigger(t);
        // A negative count (a damaged script) takes in no trigger; it must
        // not cancel what an enclosing OR still has pending.
        if (is_or(entry.name) && t.int1 > 0) or_pending += t.int1;
      }
      out_ += "THEN\n";
      for (const Response& r : block.responses) {
        out_ += "  RESPONSE #";
        number(r.weight);
        out_ += '\n';
        for (const Action& a : r.actions) {
          out_ += "    ";
          action(a);
        }
      }
      out_ += "END\n\n";
      if (out_.size() >= kChunk) flush();
    }
    flush();
  }

  void triggers(const std::vector<Trigger>& list) {
    for (const Trigger& t : list) trigger(t);
    flush();
  }

  void actions(const std::vector<Action>& list) {
    for (const Action& a : list) action(a);
    flush();
  }

  void object(const Object& o) {
    // Identifier 5 is the outermost function.
    int functions = 0;
    for (size_t i = o.identifiers.size(); i-- > 0;) {
      if (o.identifiers[i] == 0) continue;
      if (functions > 0) out_ += '(';
      function_name(o.identifiers[i]);
      ++functions;
    }
    // Inside the functions: the specifiers, else the quoted name; with
    // nothing inside, a function prints bare and an object without any
    // function is [ANYONE].
    const size_t inner = out_.size();
    if (functions > 0) out_ += '(';
    const size_t content = out_.size();
    if (!specifiers(o) && !o.name.empty()) quoted(o.name);
    if (out_.size() == content) {
      out_.resize(inner);
      if (functions == 0) out_ += "[ANYONE]";
    } else if (functions > 0) {
      out_ += ')';
    }
    for (int i = 1; i < functions; ++i) out_ += ')';
  }

  std::string take_text() { return std::move(out_); }

 private:
  void flush() {
    sink_.write(out_);
    out_.clear();
  }
  void number(int64_t value) { append_decimal(out_, value); }
  // A script string has no escape: one holding a double quote cannot be
  // written at all, and the print fails rather than write a script that
  // does not compile.
  void quoted(const std::string& text) {
    if (text.find('"') != std::string::npos) {
      throw Failure(format("the string [%s] holds a double quote, which no script string can hold",
                           text.c_str()));
    }
    out_ += '"';
    out_ += text;
    out_ += '"';
  }

  // The bracket of specifiers, up to the last non-zero one; false when all
  // are zero.
  bool specifiers(const Object& o) {
    const bool subrace = game_.has_subrace;
    int32_t values[8];
    int count = 0;
    values[count++] = o.ea;
    values[count++] = o.general;
    values[count++] = o.race;
    if (subrace) values[count++] = o.subrace;
    values[count++] = o.class_;
    values[count++] = o.specific;
    values[count++] = o.gender;
    values[count++] = o.alignment;
    int last = count - 1;
    while (last >= 0 && values[last] == 0) --last;
    if (last < 0) return false;
    out_ += '[';
    for (int i = 0; i <= last; ++i) {
      if (i > 0) out_ += '.';
      if (values[i] == 0) {
        out_ += '0';
      } else {
        value_name(specifier_ids_file(subrace, i), values[i]);
      }
    }
    out_ += ']';
    return true;
  }

  // The entry of `id` among those of the table: the first (last defined)
  // whose String arguments fit the record's strings, else the first.
  const IdsEntry& resolve(const char* table, const char* what, int32_t id, const std::string& str1,
                          const std::string& str2) {
    const IdsTable* entries = this->table(table);
    std::vector<const IdsEntry*> candidates;
    if (entries) candidates = entries->all_by_number(id);
    if (candidates.empty()) {
      log_and_print(run_, "Cannot resolve %s 0x%lx\n", what,
                    static_cast<unsigned long>(static_cast<uint32_t>(id)));
      throw NotFound();
    }
    for (const IdsEntry* candidate : candidates) {
      int strings = 0;
      for (const IdsArg& arg : candidate->args) strings += arg.type == IdsArgType::String;
      bool fits = strings == 0   ? str1.empty() && str2.empty()
                  : strings == 1 ? !str1.empty()
                                 : !str1.empty() && !str2.empty();
      if (fits) return *candidate;
    }
    return *candidates.front();
  }

  // The arguments in prototype order, the k-th of a type taking the k-th
  // slot of that type (trigger_slot, action_slot).
  template <class Record>
  void arguments(const IdsEntry& entry, const Record& record,
                 SlotView (*slot)(const Record&, IdsArgType, int)) {
    int taken[5] = {};  // by IdsArgType
    bool first = true;
    for (const IdsArg& arg : entry.args) {
      if (!first) out_ += ',';
      first = false;
      SlotView value = slot(record, arg.type, taken[static_cast<int>(arg.type)]++);
      if (const int32_t* n = std::get_if<int32_t>(&value)) {
        if (!arg.ids_file.empty()) {
          value_name(arg.ids_file, *n);
        } else if (strref_printer_ && is_strref_arg(arg)) {
          out_ += strref_printer_(*n);
        } else {
          number(*n);
        }
      } else if (const std::string* s = std::get_if<std::string>(&value)) {
        quoted(*s);
      } else if (const Point* p = std::get_if<Point>(&value)) {
        out_ += '[';
        number(p->x);
        out_ += '.';
        number(p->y);
        out_ += ']';
      } else {
        object(*std::get<const Object*>(value));
      }
    }
  }

  const IdsEntry& trigger(const Trigger& t) {
    if (t.negated) out_ += '!';
    const IdsEntry& entry = resolve("TRIGGER", "trigger", t.id, t.str1, t.str2);
    out_ += entry.name;
    out_ += '(';
    arguments(entry, t, trigger_slot);
    out_ += ')';
    if (comments_) {
      const std::string_view name = entry.name;
      if (name == "Dead") {
        comment(resource_name_text(t.str1, "CRE", 12));
      } else if (name == "HasItem" || name == "PartyHasItem") {
        comment(resource_name_text(t.str1, "ITM", 12));
      } else if (!t.object.name.empty()) {
        comment(resource_name_text(t.object.name, "CRE", 12));
      }
    }
    out_ += '\n';
    return entry;
  }

  void action(const Action& a) {
    const bool override = !object_is_empty(a.actor);
    if (override) {
      out_ += "ActionOverride(";
      object(a.actor);
      out_ += ',';
    }
    const IdsEntry& entry = resolve("ACTION", "action", a.id, a.str1, a.str2);
    out_ += entry.name;
    out_ += '(';
    arguments(entry, a, action_slot);
    out_ += ')';
    if (override) out_ += ')';
    if (comments_) action_comments(entry, a);
    out_ += '\n';
  }

  void action_comments(const IdsEntry& entry, const Action& a) {
    for (const IdsArg& arg : entry.args) {
      if (is_strref_arg(arg)) {
        // The string reference is always read from int1, whatever slot the
        // argument takes.
        comment(display_text_one_line(game_.male, a.int1));
        break;
      }
    }
    const std::string_view name = entry.name;
    if (is_one_of(name, {"AddSpecialAbility", "ApplySpellRES", "ForceSpellRES",
                         "ReallyForceSpellRES", "SpellRES"})) {
      comment(resource_name_text(a.str1, "SPL", 8));
    } else if (is_one_of(name, {"CreateCreature", "CreateCreatureObject",
                                "CreateCreatureObjectDoor", "CreateCreatureObjectOffScreen",
                                "CreateCreatureOffScreen", "CutSceneId"})) {
      comment(resource_name_text(a.str1, "CRE", 12));
    } else if (is_one_of(name, {"CreateItem", "DestroyItem", "GiveItem", "GiveItemCreate",
                                "UseItem"})) {
      comment(resource_name_text(a.str1, "ITM", 12));
    } else if (name == "MarkSpellAndObject") {
      // str1 is a run of four-digit spell numbers; a shorter rest is ignored.
      for (size_t i = 0; i + 4 <= a.str1.size(); i += 4) {
        out_ += "\n      // ";
        comment_text(spell_name(a.str1.substr(i, 4)));
      }
    }
  }

  // The tables in use, by the name as asked for (the table read is the one
  // of the upper-cased name, as for name_of_int). A table without entries is
  // not kept: it is asked for again, as the lookups of ids.h do.
  const IdsTable* table(const std::string& name) {
    if (auto found = tables_.find(name); found != tables_.end()) return found->second;
    try {
      const IdsTable* table = &get_ids_table(run_, game_, upper(name));
      tables_.emplace(name, table);
      return table;
    } catch (const NoIdsTable&) {
      return nullptr;
    }
  }

  // Whether the compiler, reading the entry's name, finds n again: the name
  // is one symbol (IDS names may hold blanks, "HOOK HORROR", and other
  // characters a symbol cannot), and no later entry of the same name takes
  // it ("SHADOW" is both 132 and 149 in some RACE.IDS).
  static bool reads_back(const IdsTable& table, const IdsEntry& entry, int32_t n) {
    if (!is_baf_symbol(entry.name)) return false;
    const IdsEntry* found = table.by_name(entry.name);
    return found && found->number == n;
  }

  // An Integer argument or a specifier: name_of_int of ids.h, appended to
  // the text, but the number, which the compiler takes as well, where the
  // name would not compile back to n.
  void value_name(const std::string& table_name, int32_t n) {
    const IdsTable* table = this->table(table_name);
    const IdsEntry* entry = table ? table->by_number(n) : nullptr;
    if (entry && reads_back(*table, *entry, n)) {
      out_ += entry->name;
    } else {
      number(n);
    }
  }

  // An object function, which the compiler takes only as a name: the last
  // defined name of n that compiles back to n. When n has names but none
  // does, the print fails rather than write a script that does not compile.
  // A number without an entry is printed as the number.
  void function_name(int32_t n) {
    const IdsTable* table = this->table("OBJECT");
    const IdsEntry* last = table ? table->by_number(n) : nullptr;
    if (!last) {
      number(n);
      return;
    }
    if (reads_back(*table, *last, n)) {
      out_ += last->name;
      return;
    }
    const std::vector<const IdsEntry*> entries = table->all_by_number(n);
    for (const IdsEntry* entry : entries) {
      if (reads_back(*table, *entry, n)) {
        out_ += entry->name;
        return;
      }
    }
    throw Failure(format("the object function [%s] (%d in OBJECT.IDS) has no name that compiles "
                         "back to it, and no other form",
                         last->name.c_str(), n));
  }

  // A comment runs to the end of its line. A line break in its text (a
  // resource name may hold any byte) would end it early and turn the rest
  // into script source, so line breaks are left out.
  void comment_text(std::string_view text) {
    for (char c : text) {
      if (c != '\n' && c != '\r') out_ += c;
    }
  }

  void comment(const std::string& text) {
    out_ += "  // ";
    comment_text(text);
  }

  std::string spell_name(const std::string& piece) {
    std::optional<int32_t> number = parse_integer(piece);
    if (!number) return "???";
    try {
      return ids_of_int(run_, game_, "SPELL", *number).name;
    } catch (const std::exception&) {
      return "???";
    }
  }

  // The name of a creature, item or spell: the string reference at `offset`
  // of the resource, or the resource name itself when the resource cannot be
  // read or is too short. Only plain resource names are looked up: a name
  // holding a path could make a script read any file.
  //
  // Each name is read once per print: scripts name the same creatures and
  // items over and over.
  const std::string& resource_name_text(const std::string& name, const char* extension,
                                        size_t offset) {
    std::string key = extension;
    key += ':';
    key += name;
    auto [found, added] = resource_names_.try_emplace(std::move(key));
    if (added) found->second = read_resource_name(name, extension, offset);
    return found->second;
  }

  std::string read_resource_name(const std::string& name, const char* extension, size_t offset) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return name;
    try {
      std::optional<Resource> resource = find_resource(run_, game_, true, name, extension);
      if (resource && resource->contents.size() >= offset + 4) {
        return display_text_one_line(game_.male, read_int32(resource->contents, offset));
      }
    } catch (const std::exception&) {
    }
    return name;
  }

  Run& run_;
  LoadedGame& game_;
  TextSink sink_;
  bool comments_;
  const StrrefPrinter& strref_printer_;
  std::string out_;
  std::unordered_map<std::string, const IdsTable*> tables_;
  std::unordered_map<std::string, std::string> resource_names_;  // "EXT:name" -> text
};

}  // namespace

void print_script_text(Run& run, LoadedGame& game, TextSink sink, const Script& script,
                       bool comments, const StrrefPrinter& strref_printer) {
  ScriptPrinter(run, game, sink, comments, strref_printer).script(script);
}

void print_script_text(Run& run, LoadedGame& game, TextSink sink,
                       const std::vector<Trigger>& triggers, bool comments,
                       const StrrefPrinter& strref_printer) {
  ScriptPrinter(run, game, sink, comments, strref_printer).triggers(triggers);
}

void print_script_text(Run& run, LoadedGame& game, TextSink sink,
                       const std::vector<Action>& actions, bool comments,
                       const StrrefPrinter& strref_printer) {
  ScriptPrinter(run, game, sink, comments, strref_printer).actions(actions);
}

std::string object_text(Run& run, LoadedGame& game, const Object& object) {
  std::string unused;
  StrrefPrinter none;
  ScriptPrinter printer(run, game, unused, false, none);
  printer.object(object);
  return printer.take_text();
}

}  // namespace orvex
