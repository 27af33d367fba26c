// Builders of the expression records, the column splitting done while
// parsing, and the compact dumps.
#include "installer/tp_records.h"

#include <type_traits>

namespace orvex::tp2 {

namespace {

// --- Dumps -------------------------------------------------------------------------

void put_string(std::string& out, std::string_view s) {
  char delimiter = s.find('~') == std::string_view::npos ? '~' : '"';
  out += delimiter;
  out += s;
  out += delimiter;
}

// A literal prints bare when it reads as one word.
void put_literal(std::string& out, std::string_view s) {
  // An empty literal counts as no word, so it prints as ~~ and still shows up as an operand
  // instead of vanishing.
  bool word = !s.empty();
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '~' ||
        c == '"' || c == '[' || c == ']') {
      word = false;
    }
  }
  if (word) {
    out += s;
  } else {
    put_string(out, s);
  }
}

void put_text(std::string& out, const TextRef& text) {
  std::visit(Overloaded{
                 [&](const TextStrref& s) { out += "#" + std::to_string(s.strref); },
                 [&](const TextTranslation& t) { out += "@" + std::to_string(t.number); },
                 [&](const LocalString& l) {
                   // The sound follows its text without a blank, and the female half appears only
                   // when its text or sound differs from the male one. Text Hi with sounds A and B
                   // prints ~Hi~[A] ~Hi~[B]; with the same sound in both halves it prints ~Hi~[A].
                   put_string(out, l.male_text);
                   if (!l.male_sound.empty()) out += "[" + l.male_sound + "]";
                   if (l.female_text != l.male_text || l.female_sound != l.male_sound) {
                     out += ' ';
                     put_string(out, l.female_text);
                     if (!l.female_sound.empty()) out += "[" + l.female_sound + "]";
                   }
                 },
                 [&](const TextForced& f) {
                   // The forced numbers come first, each followed by a blank, then the text they
                   // apply to: number 5 over strref 7 prints !5 #7.
                   for (int32_t strref : f.strrefs) out += "!" + std::to_string(strref) + " ";
                   put_text(out, forced_target(f));
                 },
             },
             text);
}

// Prints a flat tree in prefix form with an explicit stack: each node pushes
// its closing parenthesis and its children (last first), so the work is
// linear in the number of nodes and the depth costs no call frames.
template <class Node, class Head>
void put_tree(std::string& out, const ExprTree<Node>& tree, Head&& head) {
  // A pending step: either a node still to print or, with close set, the parenthesis that ends an
  // operator whose children are done. The id is not read when close is set.
  struct Item {
    ExprId id;
    bool close;
  };
  // An empty tree has no root: root() would wrap around to an index with no node behind it.
  if (tree.empty()) return;
  std::vector<Item> stack{{tree.root(), false}};
  while (!stack.empty()) {
    // Copied before the pop, since the pushes below may overwrite or reallocate the place it came
    // from.
    Item item = stack.back();
    stack.pop_back();
    if (item.close) {
      out += ')';
      continue;
    }
    // Separates a node from what precedes it, except at the start of the output or directly after
    // an opening parenthesis. The caller should therefore pass an empty string, or the root too
    // gets a leading blank.
    if (!out.empty() && out.back() != '(') out += ' ';
    std::vector<ExprId> children;
    bool has_children = head(out, tree.node(item.id), children);
    if (!has_children) continue;
    // The stack is last in, first out, so the closing step goes in before the children to come out
    // after them. For 1 + 2 the head prints "(+", then ")", 2 and 1 are pushed, and popping them
    // gives (+ 1 2).
    stack.push_back({0, true});
    // Pushes the last child first so that the first one is printed next. The test comes before the
    // decrement, which lets the unsigned index stop at 0 without wrapping.
    for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], false});
  }
}

// Writes a node's head ("(+" or a leaf whole); fills the children of an
// operator node and returns whether it has any.
bool value_head(std::string& out, const value::Node& node, std::vector<ExprId>& children) {
  using namespace value;
  // Writes only the opening half, such as "(AND"; put_tree adds the operands and the closing
  // parenthesis because the result is true.
  auto binary = [&](const char* op, ExprId l, ExprId r) {
    out += '(';
    out += op;
    children = {l, r};
    return true;
  };
  // The visitor needs a lambda for every alternative of the node variant, so a new kind of node
  // does not compile until it is given a head here.
  return std::visit(
      Overloaded{
          [&](const Literal& n) {
            // A literal is printed whole, so false tells put_tree that no children and no closing
            // parenthesis follow.
            put_literal(out, n.text);
            return false;
          },
          [&](const Not& n) {
            out += "(NOT";
            children = {n.operand};
            return true;
          },
          [&](const Add& n) { return binary("+", n.left, n.right); },
          [&](const Subtract& n) { return binary("-", n.left, n.right); },
          [&](const Multiply& n) { return binary("*", n.left, n.right); },
          [&](const Divide& n) { return binary("/", n.left, n.right); },
          [&](const Equal& n) { return binary("=", n.left, n.right); },
          [&](const And& n) { return binary("AND", n.left, n.right); },
          [&](const Or& n) { return binary("OR", n.left, n.right); },
          [&](const Greater& n) { return binary(">", n.left, n.right); },
          [&](const GreaterEqual& n) { return binary(">=", n.left, n.right); },
          [&](const Less& n) { return binary("<", n.left, n.right); },
          [&](const LessEqual& n) { return binary("<=", n.left, n.right); },
          [&](const Conditional& n) {
            // The three operands print in source order: 1 ? 2 : 3 gives (? 1 2 3).
            out += "(?";
            children = {n.condition, n.then_value, n.else_value};
            return true;
          },
      },
      node);
}

// The counterpart of value_head for conditions. Operators leave their parenthesis open and return
// true; the file tests write theirs complete and return false. A leaf returning true would get a
// second closing parenthesis, an operator returning false would lose its operands.
bool condition_head(std::string& out, const condition::Node& node,
                    std::vector<ExprId>& children) {
  using namespace condition;
  return std::visit(Overloaded{
                        [&](const And& n) {
                          out += "(AND";
                          children = {n.left, n.right};
                          return true;
                        },
                        [&](const Or& n) {
                          out += "(OR";
                          children = {n.left, n.right};
                          return true;
                        },
                        [&](const Not& n) {
                          out += "(NOT";
                          children = {n.operand};
                          return true;
                        },
                        [&](const FileExists& n) {
                          out += "(FILE_EXISTS ";
                          put_string(out, n.file);
                          out += ')';
                          return false;
                        },
                        [&](const FileExistsInGame& n) {
                          out += "(FILE_EXISTS_IN_GAME ";
                          put_string(out, n.resource);
                          out += ')';
                          return false;
                        },
                        [&](const FileSize& n) {
                          out += "(FILE_SIZE ";
                          put_string(out, n.file);
                          out += ' ' + std::to_string(n.size) + ')';
                          return false;
                        },
                        [&](const FileContains& n) {
                          out += "(FILE_CONTAINS ";
                          put_string(out, n.file);
                          out += ' ';
                          put_string(out, n.pattern);
                          out += ')';
                          return false;
                        },
                    },
                    node);
}

// The record dumps: "(NAME field field ...)". A field is a string, a text, a
// number, an expression or a list "[...]" of any of these.
class Dumper {
 public:
  // Public so that list callbacks and the dumps below can append pieces that have no method of
  // their own, such as the "+" of a copy.
  std::string out;

  // Writes no leading blank, while the field methods below start with one. A record thus chains as
  // open, fields, close without any special case for the first field.
  Dumper& open(const char* name) {
    out += '(';
    out += name;
    return *this;
  }
  Dumper& close() {
    out += ')';
    return *this;
  }
  Dumper& str(std::string_view s) {
    out += ' ';
    put_string(out, s);
    return *this;
  }
  Dumper& text(const TextRef& t) {
    out += ' ';
    put_text(out, t);
    return *this;
  }
  Dumper& number(int64_t n) {
    out += ' ' + std::to_string(n);
    return *this;
  }
  Dumper& value(const ValueExpr& v) {
    out += ' ';
    // Built in a string of its own because put_tree puts a blank before the root when its output
    // is not empty, which would double the one just written.
    std::string tree;
    put_tree(tree, v, value_head);
    out += tree;
    return *this;
  }
  Dumper& condition(const ActionCondition& c) {
    out += ' ';
    std::string tree;
    // As in value(), the tree starts from an empty string to avoid a second blank.
    put_tree(tree, c, condition_head);
    out += tree;
    return *this;
  }
  // Writes " [", the items separated by single blanks, and "]". An empty list still prints as [],
  // so later fields keep their position in the record. The strings a and b give [~a~ ~b~].
  template <class T, class Each>
  Dumper& list(const std::vector<T>& items, Each&& each) {
    out += " [";
    bool first = true;
    for (const T& item : items) {
      if (!first) out += ' ';
      first = false;
      // Every item gets a fresh dumper, so its leading blank sits at index 0 where it can be found
      // and removed.
      Dumper inner;
      each(inner, item);
      // Each item dumps with a leading blank, dropped here.
      out += inner.out.size() > 0 && inner.out[0] == ' ' ? inner.out.substr(1) : inner.out;
    }
    out += ']';
    return *this;
  }
  Dumper& strings(const std::vector<std::string>& items) {
    return list(items, [](Dumper& d, const std::string& s) { d.str(s); });
  }
  Dumper& patches(const std::vector<Patch>& items);
  Dumper& conditions(const std::vector<CopyCondition>& items) {
    // The free dump functions return text without a leading blank; one is added to match the field
    // methods, and list() takes it off again.
    return list(items, [](Dumper& d, const CopyCondition& c) { d.out += ' ' + dump(c); });
  }
  // Goes back through dump(Action), which calls this method for the branches of ACTION_IF, so call
  // depth grows with the nesting of blocks, not with the length of the list.
  Dumper& actions(const std::vector<Action>& items) {
    return list(items, [](Dumper& d, const Action& a) { d.out += ' ' + dump(a); });
  }
};

Dumper& Dumper::patches(const std::vector<Patch>& items) {
  return list(items, [](Dumper& d, const Patch& p) { d.out += ' ' + dump(p); });
}

// Both mod-side kinds share the keyword COPY; dump(Action) adds the word GLOB itself. The switch
// names every kind and has no default, so a compiler can point out a kind added later.
const char* copy_name(const CopySpec& copy) {
  switch (copy.kind) {
    case CopyKind::kCopyExisting:
      return "COPY_EXISTING";
    case CopyKind::kCopyExistingRegexp:
      return "COPY_EXISTING_REGEXP";
    case CopyKind::kCopy:
    case CopyKind::kCopyGlob:
      break;
  }
  return "COPY";
}

}  // namespace

// --- Builders ------------------------------------------------------------------------

ValueExpr value_literal(std::string text) { return ValueExpr(value::Literal{std::move(text)}); }

// The operand must hold at least one node, since the new root refers to the operand's root by
// index. The same holds for the other builders that take trees.
ValueExpr value_not(ValueExpr operand) {
  return ValueExpr::join([](ExprId o) { return value::Not{o}; }, operand);
}

// A count of 0 returns the operand unchanged. With 2 over the literal x the list becomes x,
// Not{0}, Not{1}, which dumps as (NOT (NOT x)). The move hands the list over instead of copying
// it.
ValueExpr value_nots(size_t count, ValueExpr operand) {
  return ValueExpr::stack([](ExprId o) { return value::Not{o}; }, count, std::move(operand));
}

// The ids reach the lambda in argument order, whichever list is reused. With subtrees of 1, 3 and
// 1 nodes, the middle list stays at 0 to 2, the condition lands at 3 and the else value at 4, so
// the root at 5 is Conditional{3, 2, 4}.
ValueExpr value_conditional(ValueExpr condition, ValueExpr then_value, ValueExpr else_value) {
  return ValueExpr::join(
      [](ExprId c, ExprId t, ExprId e) { return value::Conditional{c, t, e}; }, condition,
      then_value, else_value);
}

// Meant for the file tests only: And, Or and Not hold child ids, and a tree of one node has no
// children for them to refer to.
ActionCondition condition_leaf(condition::Node leaf) { return ActionCondition(std::move(leaf)); }

// join moves the nodes out of its arguments even though they are passed as plain names. Taking
// both trees by value keeps that away from the caller, whose own tree changes only if it was moved
// in.
ActionCondition condition_and(ActionCondition left, ActionCondition right) {
  return ActionCondition::join([](ExprId l, ExprId r) { return condition::And{l, r}; }, left,
                               right);
}

// When both sides are the same size the left list is the one kept: two leaves end up at 0 and 1
// under Or{0, 1}.
ActionCondition condition_or(ActionCondition left, ActionCondition right) {
  return ActionCondition::join([](ExprId l, ExprId r) { return condition::Or{l, r}; }, left,
                               right);
}

ActionCondition condition_not(ActionCondition operand) {
  return ActionCondition::join([](ExprId o) { return condition::Not{o}; }, operand);
}

// Appends the whole run in one loop, so a long row of NOTs costs one node each and no nested
// calls.
ActionCondition condition_nots(size_t count, ActionCondition operand) {
  return ActionCondition::stack([](ExprId o) { return condition::Not{o}; }, count,
                                std::move(operand));
}

// Example: "a  $ b" gives three entries, "a", an empty one and "b". Text that is empty or all
// blanks gives no entries.
std::vector<std::string> column_entries(std::string_view text) {
  std::vector<std::string> entries;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Trailing blanks end the scan here; going on would add an empty word, which could not be told
    // from a "$" entry.
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    std::string_view word = text.substr(start, i - start);
    // Only a lone "$" stands for empty, so "$5" is kept as it is. The entry is a string of its own
    // and does not depend on the text's lifetime.
    entries.emplace_back(word == "$" ? std::string_view() : word);
  }
  return entries;
}

// --- Dumps -----------------------------------------------------------------------------

std::string dump(const ValueExpr& value) {
  // Starts empty, as put_tree expects, so the root has no leading blank; an empty tree returns an
  // empty string.
  std::string out;
  put_tree(out, value, value_head);
  return out;
}

std::string dump(const ActionCondition& condition) {
  std::string out;
  put_tree(out, condition, condition_head);
  return out;
}

std::string dump_text(const TextRef& text) {
  std::string out;
  put_text(out, text);
  return out;
}

// Each kind prints its keyword and its single field, for example (IF_SIZE_IS 10).
std::string dump(const CopyCondition& condition) {
  Dumper d;
  std::visit(Overloaded{
                 [&](const IfContains& c) { d.open("IF").str(c.text).close(); },
                 [&](const UnlessContains& c) { d.open("UNLESS").str(c.text).close(); },
                 [&](const IfSizeIs& c) { d.open("IF_SIZE_IS").number(c.size).close(); },
                 [&](const IfEval& c) { d.open("IF_EVAL").value(c.value).close(); },
             },
             condition);
  return d.out;
}

std::string dump(const Patch& patch) {
  using namespace patch;
  Dumper d;
  // The members of a family, such as the three writes, are distinct types with the same field
  // names, so one generic lambda serves them all and only the keyword is passed in.
  auto write = [&](const char* name, const auto& p) {
    d.open(name).value(p.offset).value(p.value).close();
  };
  // A read ends in the name of the variable, which prints as a string, where a write has a second
  // expression.
  auto read = [&](const char* name, const auto& p) {
    d.open(name).value(p.offset).str(p.variable).close();
  };
  auto bytes = [&](const char* name, const auto& p) {
    d.open(name).value(p.offset).value(p.count).close();
  };
  // As in the tree heads, a patch kind without a lambda here does not compile. Fields are chained
  // in the order they should appear, since the dumper only appends.
  std::visit(
      Overloaded{
          [&](const Say& p) { d.open("SAY").value(p.offset).text(p.text).close(); },
          [&](const Replace& p) { d.open("REPLACE").str(p.find).text(p.text).close(); },
          [&](const ReplaceTextually& p) {
            d.open("REPLACE_TEXTUALLY").str(p.find).str(p.replacement).close();
          },
          [&](const ReplaceBcsBlock& p) {
            d.open("REPLACE_BCS_BLOCK").str(p.old_file).str(p.new_file).close();
          },
          [&](const WriteByte& p) { write("WRITE_BYTE", p); },
          [&](const WriteShort& p) { write("WRITE_SHORT", p); },
          [&](const WriteLong& p) { write("WRITE_LONG", p); },
          [&](const ReadByte& p) { read("READ_BYTE", p); },
          [&](const ReadShort& p) { read("READ_SHORT", p); },
          [&](const ReadLong& p) { read("READ_LONG", p); },
          [&](const WriteAscii& p) { d.open("WRITE_ASCII").value(p.offset).str(p.text).close(); },
          [&](const InsertBytes& p) { bytes("INSERT_BYTES", p); },
          [&](const DeleteBytes& p) { bytes("DELETE_BYTES", p); },
          [&](const Set& p) { d.open("SET").str(p.variable).value(p.value).close(); },
          [&](const While& p) { d.open("WHILE").value(p.condition).patches(p.body).close(); },
          [&](const Set2daEntry& p) {
            d.open("SET_2DA_ENTRY")
                .value(p.row)
                .value(p.column)
                .value(p.required_columns)
                .str(p.entry)
                .close();
          },
      },
      patch.kind);
  return d.out;
}

std::string dump(const Action& action) {
  using namespace action;
  Dumper d;
  // Top and bottom differ only in keyword, and is_regexp picks between the two spellings. Both
  // lists are printed even when empty: (EXTEND_TOP ~a~ ~b~ [] []).
  auto extend = [&](const char* plain, const char* regexp, const auto& a) {
    d.open(a.is_regexp ? regexp : plain)
        .str(a.target)
        .str(a.source)
        .patches(a.patches)
        .strings(a.tra_files)
        .close();
  };
  auto command = [&](const char* name, const auto& a) { d.open(name).str(a.command).close(); };
  std::visit(
      Overloaded{
          [&](const CopySpec& a) {
            d.open(copy_name(a));
            // The marks must be appended before the file list, as output only grows at the end. A
            // glob copy without backup of one pair prints (COPY + GLOB [(~a~ ~b~)] [] []); the
            // default, with backup, has no mark.
            if (a.backup == Backup::kNo) d.out += " +";
            if (a.kind == CopyKind::kCopyGlob) d.out += " GLOB";
            d.list(a.file_pairs,
                   [](Dumper& p, const FilePair& pair) {
                     // Pairs carry their own parentheses, which keeps source and destination
                     // together when the list holds several. The leading blank is the one list()
                     // expects.
                     p.out += " (";
                     put_string(p.out, pair.source);
                     p.out += ' ';
                     put_string(p.out, pair.destination);
                     p.out += ')';
                   })
                .patches(a.patches)
                .conditions(a.conditions)
                .close();
          },
          [&](const CopyRandom& a) {
            d.open("COPY_RANDOM").strings(a.files).patches(a.patches).close();
          },
          [&](const RandomSeed& a) { d.open("RANDOM_SEED").number(a.seed).close(); },
          [&](const Compile& a) { d.open("COMPILE").strings(a.files).strings(a.tra_files).close(); },
          [&](const Mkdir& a) { d.open("MKDIR").strings(a.directories).close(); },
          [&](const RequireFile& a) { d.open("REQUIRE_FILE").str(a.file).text(a.message).close(); },
          [&](const ForbidFile& a) { d.open("FORBID_FILE").str(a.file).text(a.message).close(); },
          [&](const Append& a) {
            d.open("APPEND").str(a.file).str(a.text).conditions(a.conditions).close();
          },
          [&](const AppendCol& a) {
            d.open("APPEND_COL").str(a.file).strings(a.entries).conditions(a.conditions).close();
          },
          [&](const ExtendTop& a) { extend("EXTEND_TOP", "EXTEND_TOP_REGEXP", a); },
          [&](const ExtendBottom& a) { extend("EXTEND_BOTTOM", "EXTEND_BOTTOM_REGEXP", a); },
          [&](const AtExit& a) { command("AT_EXIT", a); },
          [&](const AtInteractiveExit& a) { command("AT_INTERACTIVE_EXIT", a); },
          [&](const AtUninstall& a) { command("AT_UNINSTALL", a); },
          [&](const AtInteractiveUninstall& a) { command("AT_INTERACTIVE_UNINSTALL", a); },
          [&](const Boxed<KitSpec>& boxed) {
            const KitSpec& a = *boxed;
            d.open("ADD_KIT");
            // Walks pointers to the 13 plain strings, so none is copied. Their order here is the
            // order in the dump and follows the declaration of KitSpec.
            for (const std::string* s :
                 {&a.name, &a.clasweap, &a.weapprof, &a.abclasrq, &a.abclsmod, &a.abdcdsrq,
                  &a.abdcscrq, &a.alignmnt, &a.dualclas, &a.abilities_file, &a.kit_tables,
                  &a.kitlist_tail, &a.abbreviation}) {
              d.str(*s);
            }
            // The 14th string was already split into entries, so it prints as a list; an entry
            // written as "$" is empty and shows as ~~.
            d.strings(a.weapons_column)
                .text(a.lower_name)
                .text(a.mixed_name)
                .text(a.help_text)
                .close();
          },
          [&](const AddMusic& a) { d.open("ADD_MUSIC").str(a.name).str(a.file).close(); },
          [&](const StringSet& a) { d.open("STRING_SET").str(a.key).text(a.text).close(); },
          [&](const Fail& a) { d.open("FAIL").text(a.message).close(); },
          [&](const Print& a) { d.open("PRINT").text(a.message).close(); },
          [&](const ActionIf& a) {
            // The else list is printed in any case, so an ACTION_IF without ELSE ends in [] and
            // looks the same as one whose ELSE block is empty.
            d.open("ACTION_IF")
                .condition(a.condition)
                .actions(a.then_actions)
                .actions(a.else_actions)
                .close();
          },
          [&](const Uninstall& a) {
            d.open("UNINSTALL").str(a.tp2_file).number(a.component).close();
          },
      },
      action.kind);
  return d.out;
}

// ASK_EVERY_COMPONENT has no fields and prints as a bare word; the other flags are parenthesised
// records.
std::string dump(const Flag& flag) {
  Dumper d;
  std::visit(Overloaded{
                 [&](const flag::AskEveryComponent&) { d.out += "ASK_EVERY_COMPONENT"; },
                 [&](const flag::AutoTra& f) { d.open("AUTO_TRA").str(f.path).close(); },
                 [&](const flag::MenuStyle& f) { d.open("MENU_STYLE").str(f.style).close(); },
                 [&](const flag::Always& f) { d.open("ALWAYS").actions(f.actions).close(); },
             },
             flag);
  return d.out;
}

std::string dump(const Language& language) {
  Dumper d;
  d.open("LANGUAGE")
      .str(language.display_name)
      .str(language.directory)
      .strings(language.tra_files)
      .close();
  return d.out;
}

// The component's number is not part of the dump, because it is known only from the position in
// the file's list.
std::string dump(const Component& component) {
  Dumper d;
  d.open("BEGIN").text(component.name).actions(component.actions).close();
  return d.out;
}

std::string dump(const Tp2File& file) {
  Dumper d;
  d.open("TP2").str(file.backup).str(file.author);
  // The lists come in a fixed order and are told apart only by position: flags, languages,
  // components, then the allowed missing names. A file with backup b, author a and nothing else
  // prints (TP2 ~b~ ~a~ [] [] [] []).
  d.list(file.flags, [](Dumper& e, const Flag& f) { e.out += ' ' + dump(f); });
  d.list(file.languages, [](Dumper& e, const Language& l) { e.out += ' ' + dump(l); });
  d.list(file.components, [](Dumper& e, const Component& c) { e.out += ' ' + dump(c); });
  d.strings(file.allow_missing).close();
  return d.out;
}

}  // namespace orvex::tp2
