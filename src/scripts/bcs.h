// The script model shared by the script compiler, the script printer and the
// installer, the compiled script format BCS it is written in, the argument
// slots that bind IDS prototypes to the fixed fields of triggers and actions,
// and the loading and caching of a game's IDS tables.
//
// BCS is text: numbers in decimal, strings between double quotes without
// escapes, keywords on their own lines ending with a line feed.
//   script   SC\n block* SC\n
//   block    CR\nCO\n trigger* CO\nRS\n response* RS\nCR\n
//   trigger  TR\n id int1 negated int2 int3 "str1" "str2" object TR\n
//            (numbers and strings each followed by a blank)
//   response RE\n weight action* RE\n         (the first AC follows the weight)
//   action   AC\n id actor obj2 obj3 int1 x y int2 int3"str1" "str2" AC\n
//            (the id directly followed by the first OB)
//   object, games without SUBRACE.IDS (12 numbers):
//            OB\n ea general race class specific gender alignment
//            identifier1..identifier5 "name"OB\n
//   object, games with SUBRACE.IDS (13 numbers):
//            OB\n ea general race subrace specific gender alignment class
//            identifier1..identifier5 [x1.y1.x2.y2] "name" tail1 tail2 OB\n
// Reading (bcsparser.h) accepts either object layout whatever the game, a
// trigger without its last five fields, and an action without int3 (reported,
// then read as 0) or without its strings (taken from the names of obj2, obj3).
// Covered by bcs_test.cpp.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/run.h"
#include "scripts/ids.h"

namespace orvex {

struct LoadedGame;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int32_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  bool operator==(const Rect&) const = default;
};

// A reference to a creature or another game object. `subrace`, `rect`,
// `tail1` and `tail2` are stored only in files of games with SUBRACE.IDS.
struct Object {
  int32_t ea = 0;
  int32_t general = 0;
  int32_t race = 0;
  int32_t subrace = 0;
  int32_t class_ = 0;  // the field "class"
  int32_t specific = 0;
  int32_t gender = 0;
  int32_t alignment = 0;
  std::array<int32_t, 5> identifiers{};  // identifier 1 to 5, as in the file (OBJECT.IDS)
  std::string name;                      // a script name; empty for none
  Rect rect;
  int32_t tail1 = 0;
  int32_t tail2 = 0;
  bool operator==(const Object&) const = default;
};

struct Trigger {
  int32_t id = 0;  // TRIGGER.IDS
  bool negated = false;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t int3 = 0;  // carried through, never an argument
  std::string str1;
  std::string str2;
  Object object;
  bool operator==(const Trigger&) const = default;
};

struct Action {
  int32_t id = 0;  // ACTION.IDS
  Object actor;    // who performs it instead of the script's owner; empty for none
  Object obj2;
  Object obj3;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t int3 = 0;
  Point point;
  std::string str1;
  std::string str2;
  bool operator==(const Action&) const = default;
};

struct Response {
  int weight = 0;
  std::vector<Action> actions;
  bool operator==(const Response&) const = default;
};

struct Block {
  std::vector<Trigger> conditions;
  std::vector<Response> responses;
  bool operator==(const Block&) const = default;
};

using Script = std::vector<Block>;

inline Object empty_object() { return Object{}; }
inline Trigger empty_trigger() { return Trigger{}; }
inline Action empty_action() { return Action{}; }
inline Rect default_rect() { return Rect{}; }

// True when the specifiers, the identifiers and the name are all empty;
// `subrace`, `rect`, `tail1` and `tail2` are not looked at.
bool object_is_empty(const Object& object);

// --- Argument slots -------------------------------------------------------------
// Prototypes list arguments by type in any order; the k-th argument of a
// type takes the k-th slot of that type:
//   trigger  Object: object         Integer: int1 int2        String: str1 str2
//   action   Object: obj2 obj3      Integer: int1 int2 int3   Point: point
//            String: str1 str2
// For the variable triggers and actions (is_scope_and_name) the first two
// String arguments, the name and its scope, share str1 as scope + name.

// Triggers and actions whose str1 holds a scope followed by a variable name:
// 30, 109, 115, 246, 256, 268, 335, 0x400F, 0x4034 and 0x4035.
bool is_scope_and_name(int32_t id);
// (name, scope): the scope is the first six characters, the name the rest.
std::pair<std::string, std::string> split_scope_and_name(const std::string& str1);

using SlotValue = std::variant<int32_t, std::string, Point, Object>;
struct Slot {
  IdsArgType type;
  SlotValue value;
};

// The slot values in order: a trigger's int1, int2, strings, object; an
// action's obj2, obj3, int1, point, int2, int3, strings. A scope-and-name
// str1 is given as the name, then the scope, then str2.
std::vector<Slot> trigger_slots(const Trigger& trigger);
std::vector<Slot> action_slots(const Action& action);
// Removes and returns the first value of the type; NotFound when none is left
// (and always for Action, which has no slot).
SlotValue take_slot(std::vector<Slot>& slots, IdsArgType type);

// The value that the k-th take_slot of a type (from 0) gives from
// trigger_slots or action_slots, without building the list; objects are
// given by reference. NotFound past the last slot of the type.
using SlotView = std::variant<int32_t, std::string, Point, const Object*>;
SlotView trigger_slot(const Trigger& trigger, IdsArgType type, int k);
SlotView action_slot(const Action& action, IdsArgType type, int k);

// --- IDS tables of a game -----------------------------------------------------

// The table `name` of the game: from the run's cache (by game directory, then
// by the name exactly as given), or loaded as the resource name.IDS, parsed
// and cached. The header line is skipped; a text without a line feed is
// NoIdsTable. ACTION and TRIGGER, and every table of a game without
// SUBRACE.IDS, are read with the prototype tokeniser, the others with the
// plain one. Errors are reported with the table name as file name; a failed
// load caches nothing.
const IdsTable& get_ids_table(Run& run, LoadedGame& game, const std::string& name);
// Forgets the parsed table NAME (any case) of every game, after its file was
// written: the next get_ids_table reads it again.
void forget_ids_table(Run& run, const std::string& name);
// Parses the text of the table `name` (with its header line) with the
// prototype tokeniser or the plain one, without caching it. Fails with
// NoIdsTable when the text has no line feed, and with the positioned report
// (the table name as file name) on a lexer or syntax error.
IdsTable read_ids_table(Run& run, const std::string& name, const std::string& contents,
                        bool prototypes);

// --- Writing --------------------------------------------------------------------

// Where generated text goes: an output stream or a text buffer.
class TextSink {
 public:
  TextSink(std::ostream& stream) : stream_(&stream) {}  // NOLINT: implicit on purpose
  TextSink(std::string& buffer) : buffer_(&buffer) {}   // NOLINT: implicit on purpose
  void write(std::string_view text) {
    if (buffer_) {
      buffer_->append(text);
    } else {
      stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }

 private:
  std::ostream* stream_ = nullptr;
  std::string* buffer_ = nullptr;
};

// Appends the decimal digits of a number, without the cost of a format.
inline void append_decimal(std::string& out, int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Writes the script as BCS, objects in the layout the game's has_subrace
// selects. Nothing is checked: whatever the model holds is written.
void write_bcs(const LoadedGame& game, TextSink sink, const Script& script);
void write_bcs(bool has_subrace, TextSink sink, const Script& script);

}  // namespace orvex
