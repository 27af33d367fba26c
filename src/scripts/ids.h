// IDS tables: the game's text tables that give names to the numbers of script
// actions, triggers and object properties. ACTION.IDS and TRIGGER.IDS also
// give every entry a prototype: the types, names and value tables of its
// arguments.
//
// Text format: the first line is a header and is skipped; the rest is a list
// of entries "NUMBER name [(arguments)]", where line breaks carry no meaning.
// An argument is "T:Name*Table" with T one of A, I, O, P, S (a number means
// O), the "*", the table and the separating "," being optional. The two
// tokenisers that read it are in idslexer.h and idslexer2.h, the grammar in
// idsparser.h; loading and caching the tables of a game is in bcs.h.
// Covered by ids_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/run.h"
#include "core/util_failure.h"

namespace orvex {

struct LoadedGame;

enum class IdsArgType { Object, Action, Point, String, Integer };

// One argument of a prototype.
struct IdsArg {
  IdsArgType type = IdsArgType::Object;
  std::string name;      // as written ("Object", "StrRef"); may be empty
  std::string ids_file;  // table of the argument's values ("SPELL"); empty for plain values
};

// One entry of an IDS file.
struct IdsEntry {
  int32_t number = 0;
  std::string name;
  std::vector<IdsArg> args;  // empty for entries without an argument list
};

// A parsed IDS file. Entries are kept in file order; each index maps a key to
// the positions of its entries, in file order, so the last one added is the
// one a single-result lookup gives: a later line shadows an earlier one.
class IdsTable {
 public:
  explicit IdsTable(std::vector<IdsEntry> entries);

  // The entry added last with that number / exact name / upper-case name;
  // nullptr when none.
  const IdsEntry* by_number(int32_t number) const;
  const IdsEntry* by_name(const std::string& name) const;
  const IdsEntry* by_upper_name(const std::string& upper_name) const;
  // Every entry with that number, the one added last first.
  std::vector<const IdsEntry*> all_by_number(int32_t number) const;

  const std::vector<IdsEntry>& entries() const { return entries_; }

 private:
  template <class Key>
  using Index = std::unordered_map<Key, std::vector<size_t>>;
  std::vector<IdsEntry> entries_;
  Index<int32_t> numbers_;
  Index<std::string> names_;
  Index<std::string> upper_names_;
};

// The failure of a table whose file has no line feed, hence no entries.
// Lookups treat it as a missing name or number (name_of_int falls back to the
// number); it is a NotFound, so callers that catch those catch it too.
class NoIdsTable : public NotFound {
 public:
  explicit NoIdsTable(const std::string& table) : NotFound(table + ".IDS has no entries") {}
};

// "object", "action", "point", "string" or "integer".
const char* arg_type_name(IdsArgType type);

// True for an argument named StrRef or StringRef (any case): an Integer
// argument that holds a string reference into dialog.tlk.
bool is_strref_arg(const IdsArg& arg);

// The IDS table of a position (from 0) in an object specifier:
// EA GENERAL RACE CLASS SPECIFIC GENDER ALIGN, or in games with SUBRACE.IDS
// EA GENERAL RACE SUBRACE CLASS SPECIFIC GENDER ALIGNMNT. Fails with
// "Don't know what to do with the %dth specifier" past the last one.
std::string specifier_ids_file(bool has_subrace, int position);

// Lookups in the game's table `name` (base name, no extension), loaded on
// first use (get_ids_table in bcs.h). A missing IDS resource or a table with
// a syntax error fails as the load does.

// The entry with number n (last defined wins); NotFound when none.
const IdsEntry& ids_of_int(Run& run, LoadedGame& game, const std::string& name, int32_t n);
// Every entry with number n, last defined first; empty when none.
std::vector<const IdsEntry*> all_ids_of_int(Run& run, LoadedGame& game, const std::string& name,
                                            int32_t n);
// The entry named exactly `symbol`, else the one whose upper-case name is the
// upper-case of `symbol`; NotFound when neither exists.
const IdsEntry& ids_of_sym(Run& run, LoadedGame& game, const std::string& name,
                           const std::string& symbol);
int32_t int_of_sym(Run& run, LoadedGame& game, const std::string& name, const std::string& symbol);
// The name of number n in the table (whose name is upper-cased first), or n
// in decimal when no entry has it or the table has no entries.
std::string name_of_int(Run& run, LoadedGame& game, const std::string& name, int32_t n);

}  // namespace orvex
