// IDS entries, argument types and the lookups in a game's tables.
#include "scripts/ids.h"

#include "core/util_log.h"
#include "core/util_strings.h"
#include "scripts/bcs.h"
#include "scripts/ids_state.h"

namespace orvex {

// Indexes the entries of an IDS table by number, exact name and upper-case name, and answers
// lookups between numbers and names. The indexes hold positions in entries_, while lookups hand
// out pointers into it, which stay good only as long as the table does. The free functions fetch a
// table through get_ids_table, ask one of its indexes, and differ mainly in how they treat a miss:
// an exception, an empty list or the number as text.
IdsTable::IdsTable(std::vector<IdsEntry> entries) : entries_(std::move(entries)) {
  numbers_.reserve(entries_.size());
  names_.reserve(entries_.size());
  upper_names_.reserve(entries_.size());
  // Positions are added in ascending order, which the lookups rely on. Entries "5 Foo" and "5 FOO"
  // give numbers_[5] = {0, 1}, one position under each exact name, and {0, 1} under upper-case
  // FOO.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IdsEntry& entry = entries_[i];
    numbers_[entry.number].push_back(i);
    names_[entry.name].push_back(i);
    upper_names_[upper(entry.name)].push_back(i);
  }
}

namespace {

template <class Index, class Key>
const IdsEntry* last_of(const std::vector<IdsEntry>& entries, const Index& index, const Key& key) {
  auto found = index.find(key);
  // find leaves the index unchanged on a miss, and back() is the entry defined last.
  if (found == index.end() || found->second.empty()) return nullptr;
  return &entries[found->second.back()];
}

}  // namespace

const IdsEntry* IdsTable::by_number(int32_t number) const {
  return last_of(entries_, numbers_, number);
}
const IdsEntry* IdsTable::by_name(const std::string& name) const {
  return last_of(entries_, names_, name);
}
// The caller must pass the key already upper-cased; it is not converted here.
const IdsEntry* IdsTable::by_upper_name(const std::string& upper_name) const {
  return last_of(entries_, upper_names_, upper_name);
}

std::vector<const IdsEntry*> IdsTable::all_by_number(int32_t number) const {
  std::vector<const IdsEntry*> result;
  auto found = numbers_.find(number);
  if (found == numbers_.end()) return result;
  // Walking backwards puts the last definition first, so the first element is the entry by_number
  // gives.
  for (auto i = found->second.rbegin(); i != found->second.rend(); ++i) {
    result.push_back(&entries_[*i]);
  }
  return result;
}

const char* arg_type_name(IdsArgType type) {
  switch (type) {
    case IdsArgType::Object: return "object";
    case IdsArgType::Action: return "action";
    case IdsArgType::Point: return "point";
    case IdsArgType::String: return "string";
    case IdsArgType::Integer: return "integer";
  }
  return "?";
}

// Goes by the argument's name alone; its type is not checked.
bool is_strref_arg(const IdsArg& arg) {
  std::string name = upper(arg.name);
  return name == "STRREF" || name == "STRINGREF";
}

// The two orders part at position 3: position 4 is SPECIFIC without a subrace but CLASS with one.
// This is not the number order of a 13-number OB list, where class follows alignment. Negative
// positions fail like those past the end.
std::string specifier_ids_file(bool has_subrace, int position) {
  static constexpr const char* kPlain[] = {"EA", "GENERAL", "RACE", "CLASS",
                                           "SPECIFIC", "GENDER", "ALIGN"};
  static constexpr const char* kSubrace[] = {"EA", "GENERAL", "RACE", "SUBRACE",
                                             "CLASS", "SPECIFIC", "GENDER", "ALIGNMNT"};
  if (position >= 0) {
    if (!has_subrace && position < 7) return kPlain[position];
    if (has_subrace && position < 8) return kSubrace[position];
  }
  throw Failure(format("Don't know what to do with the %dth specifier", position));
}

const IdsEntry& ids_of_int(Run& run, LoadedGame& game, const std::string& name, int32_t n) {
  const IdsEntry* entry = get_ids_table(run, game, name).by_number(n);
  if (!entry) throw NotFound(format("%d not found in %s.IDS", n, name.c_str()));
  return *entry;
}

std::vector<const IdsEntry*> all_ids_of_int(Run& run, LoadedGame& game, const std::string& name,
                                            int32_t n) {
  // Only a table without entries becomes an empty list; other load failures pass on.
  try {
    return get_ids_table(run, game, name).all_by_number(n);
  } catch (const NoIdsTable&) {
    return {};
  }
}

const IdsEntry& ids_of_sym(Run& run, LoadedGame& game, const std::string& name,
                           const std::string& symbol) {
  const IdsTable& table = get_ids_table(run, game, name);
  // The exact name goes first so that names differing only in case stay reachable. With "Foo" then
  // "FOO" defined, "Foo" finds the first, while "foo" falls through to the last, "FOO".
  if (const IdsEntry* exact = table.by_name(symbol)) return *exact;
  if (const IdsEntry* other = table.by_upper_name(upper(symbol))) return *other;
  throw NotFound(format("[%s] not found in %s.IDS", symbol.c_str(), name.c_str()));
}

int32_t int_of_sym(Run& run, LoadedGame& game, const std::string& name,
                   const std::string& symbol) {
  return ids_of_sym(run, game, name, symbol).number;
}

std::string name_of_int(Run& run, LoadedGame& game, const std::string& name, int32_t n) {
  try {
    if (const IdsEntry* entry = get_ids_table(run, game, upper(name)).by_number(n)) {
      return entry->name;
    }
  } catch (const NoIdsTable&) {
  }
  // Reached both when no entry has the number and when the table has no entries, so -1 without a
  // name gives "-1".
  return std::to_string(n);
}

IdsState& ids_state(Run& run) { return run.ids.get(); }

}  // namespace orvex
