// The records a TP2 file parses into: the mod's prelude, its languages, its
// components and their actions, patches, copy conditions, and the value and
// condition expressions they compute with. The installer only reads them:
// every record is plain data, fixed once parsing has built it, and every list
// keeps source order. Covered by tp_records_test.cpp.
//
// Expressions are the one place where a hostile file drives depth: a long sum
// is a tree as deep as it has terms. So `ValueExpr` and `ActionCondition` are
// not trees of pointers but flat node lists (`ExprTree`), with children
// referred to by index; copying, destroying and comparing them never recurses,
// and evaluation (var.h) walks them with an explicit stack. Blocks of actions
// and patches (ACTION_IF, WHILE) nest as ordinary records; the parser bounds
// how deep they nest.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/write_options.h"
#include "texts/text.h"

namespace orvex::tp2 {

// A visitor made of lambdas, one for each alternative, for std::visit over
// the records' variants.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// --- Flat expression trees ---------------------------------------------------

// The node list of a tree: blocks of 1, 2, 4, ... nodes, each allocated when
// the one before is full and never moved. A list that grows node by node
// (a long sum is built that way) so never holds its nodes twice, as a
// vector does while it reallocates: its peak memory is the nodes it holds.
// The first block's place is a member, the others' a list made only when a
// second block is: most trees are a single literal, which so costs one
// allocation instead of two (a TP2 file holds one or more per patch).
template <class Node>
class NodeBlocks {
 public:
  NodeBlocks() = default;
  NodeBlocks(const NodeBlocks& other) {
    for (size_t i = 0; i < other.size_; ++i) push_back(Node(other[i]));
  }
  NodeBlocks(NodeBlocks&& other) noexcept
      : first_(std::exchange(other.first_, nullptr)),
        blocks_(std::move(other.blocks_)),
        size_(std::exchange(other.size_, 0)) {
    other.blocks_.clear();
  }
  NodeBlocks& operator=(const NodeBlocks& other) {
    if (this != &other) *this = NodeBlocks(other);
    return *this;
  }
  NodeBlocks& operator=(NodeBlocks&& other) noexcept {
    if (this != &other) {
      clear();
      first_ = std::exchange(other.first_, nullptr);
      blocks_ = std::move(other.blocks_);
      other.blocks_.clear();
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~NodeBlocks() { clear(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Node& operator[](size_t i) const { return block(block_of(i))[i - first_of(block_of(i))]; }
  Node& operator[](size_t i) { return block(block_of(i))[i - first_of(block_of(i))]; }
  const Node& back() const { return (*this)[size_ - 1]; }

  template <class... Args>
  void emplace_back(Args&&... args) {
    if (size_ == 0) {
      first_ = std::allocator<Node>().allocate(1);
    } else if (size_ == first_of(blocks_.size() + 1)) {
      blocks_.push_back(std::allocator<Node>().allocate(size_t{1} << (blocks_.size() + 1)));
    }
    std::construct_at(&(*this)[size_], std::forward<Args>(args)...);
    ++size_;
  }
  void push_back(Node&& node) { emplace_back(std::move(node)); }

 private:
  // Block b holds the positions 2^b - 1 to 2^(b+1) - 2; block 0 is first_,
  // block b > 0 is blocks_[b - 1].
  static size_t block_of(size_t i) { return static_cast<size_t>(std::bit_width(i + 1)) - 1; }
  static size_t first_of(size_t block) { return (size_t{1} << block) - 1; }
  Node* block(size_t b) const { return b == 0 ? first_ : blocks_[b - 1]; }

  void clear() {
    for (size_t i = 0; i < size_; ++i) std::destroy_at(&(*this)[i]);
    if (first_ != nullptr) std::allocator<Node>().deallocate(first_, 1);
    first_ = nullptr;
    for (size_t b = 0; b < blocks_.size(); ++b) {
      std::allocator<Node>().deallocate(blocks_[b], size_t{1} << (b + 1));
    }
    blocks_.clear();
    size_ = 0;
  }

  Node* first_ = nullptr;
  std::vector<Node*> blocks_;
  size_t size_ = 0;
};

// A tree held as a list of nodes in which every child comes before its
// parent; the root is the last node. Node is a std::variant whose alternatives
// refer to their children by `ExprId`.
using ExprId = uint32_t;

template <class Node>
class ExprTree {
 public:
  // No node at all: only a place to assign a tree to (evaluates to 0 or
  // false and dumps as nothing).
  ExprTree() = default;
  // A tree of one leaf.
  explicit ExprTree(Node leaf) { nodes_.push_back(std::move(leaf)); }

  // A new root over the given subtrees: `make(ids...)` builds it from the
  // positions their roots get in the joined list. The largest subtree's list
  // is reused and the others are appended to it, so building a tree of n
  // nodes bottom-up moves each node O(log n) times, whichever way it leans.
  template <class Make, class... Children>
  static ExprTree join(Make&& make, Children&&... children) {
    static_assert(sizeof...(Children) >= 1);
    ExprTree* all[] = {&children...};
    size_t largest = 0;
    for (size_t i = 1; i < sizeof...(Children); ++i) {
      if (all[i]->nodes_.size() > all[largest]->nodes_.size()) largest = i;
    }
    ExprTree result(std::move(*all[largest]));
    ExprId roots[sizeof...(Children)];
    roots[largest] = result.root();
    for (size_t i = 0; i < sizeof...(Children); ++i) {
      if (i != largest) roots[i] = result.append(std::move(*all[i]));
    }
    result.nodes_.push_back(apply_roots(make, roots, std::index_sequence_for<Children...>()));
    return result;
  }

  // `count` nodes made by `make(child)` stacked over the tree, each taking
  // the one below as its child: a run of prefix operators (NOT NOT ... x).
  template <class Make>
  static ExprTree stack(Make&& make, size_t count, ExprTree operand) {
    for (size_t i = 0; i < count; ++i) {
      const ExprId below = operand.root();
      operand.nodes_.emplace_back(make(below));
    }
    return operand;
  }

  bool empty() const { return nodes_.empty(); }
  ExprId root() const { return static_cast<ExprId>(nodes_.size() - 1); }
  const Node& node(ExprId id) const { return nodes_[id]; }
  const Node& root_node() const { return nodes_.back(); }
  size_t size() const { return nodes_.size(); }

 private:
  // Appends another tree's nodes, shifting its child references; returns
  // the position of its root.
  ExprId append(ExprTree&& other) {
    const ExprId offset = static_cast<ExprId>(nodes_.size());
    for (size_t i = 0; i < other.nodes_.size(); ++i) {
      Node& n = other.nodes_[i];
      std::visit([offset](auto& alternative) { shift(alternative, offset); }, n);
      nodes_.push_back(std::move(n));
    }
    return static_cast<ExprId>(nodes_.size() - 1);
  }

  template <class Alternative>
  static void shift(Alternative& alternative, ExprId offset) {
    if constexpr (requires { alternative.children(); }) {
      for (ExprId* child : alternative.children()) *child += offset;
    }
  }

  template <class Make, size_t... I>
  static Node apply_roots(Make& make, const ExprId* roots, std::index_sequence<I...>) {
    return Node(make(roots[I]...));
  }

  NodeBlocks<Node> nodes_;
};

// A value kept on the heap, copied with its holder: a rare, large
// alternative boxed keeps it from widening every value of its variant (and
// the parser's stack, whose entries are as wide as the widest value).
template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  // Implicit, so that a T is written where its box is expected.
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    value_ = std::make_unique<T>(*other);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  T& operator*() { return *value_; }
  T* operator->() { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

// --- Values ----------------------------------------------------------------------
// `value_expr`: a literal (a number, a %variable% reference or a predefined
// name, read when evaluated), prefix NOT, the two-operand operators and the
// conditional. Nodes with children list them through children(), which the
// tree uses to shift them when trees are joined.

namespace value {

struct Literal {
  std::string text;
};
struct Not {
  ExprId operand;
  std::array<ExprId*, 1> children() { return {&operand}; }
};
template <class Tag>
struct Binary {
  ExprId left;
  ExprId right;
  std::array<ExprId*, 2> children() { return {&left, &right}; }
};
using Add = Binary<struct AddTag>;
using Subtract = Binary<struct SubtractTag>;
using Multiply = Binary<struct MultiplyTag>;
using Divide = Binary<struct DivideTag>;
using Equal = Binary<struct EqualTag>;
using And = Binary<struct AndTag>;
using Or = Binary<struct OrTag>;
using Greater = Binary<struct GreaterTag>;
using GreaterEqual = Binary<struct GreaterEqualTag>;
using Less = Binary<struct LessTag>;
using LessEqual = Binary<struct LessEqualTag>;
// condition ? then_value : else_value
struct Conditional {
  ExprId condition;
  ExprId then_value;
  ExprId else_value;
  std::array<ExprId*, 3> children() { return {&condition, &then_value, &else_value}; }
};

using Node = std::variant<Literal, Not, Add, Subtract, Multiply, Divide, Equal, And, Or, Greater,
                          GreaterEqual, Less, LessEqual, Conditional>;

}  // namespace value

using ValueExpr = ExprTree<value::Node>;

ValueExpr value_literal(std::string text);
ValueExpr value_not(ValueExpr operand);
// NOT written `count` times before the operand.
ValueExpr value_nots(size_t count, ValueExpr operand);
// Op is one of the value::Binary kinds.
template <class Op>
ValueExpr value_binary(ValueExpr left, ValueExpr right) {
  return ValueExpr::join([](ExprId l, ExprId r) { return Op{l, r}; }, left, right);
}
ValueExpr value_conditional(ValueExpr condition, ValueExpr then_value, ValueExpr else_value);

// --- Action conditions ---------------------------------------------------------
// `action_condition` of ACTION_IF.

namespace condition {

struct And {
  ExprId left;
  ExprId right;
  std::array<ExprId*, 2> children() { return {&left, &right}; }
};
struct Or {
  ExprId left;
  ExprId right;
  std::array<ExprId*, 2> children() { return {&left, &right}; }
};
struct Not {
  ExprId operand;
  std::array<ExprId*, 1> children() { return {&operand}; }
};
struct FileExists {
  std::string file;
};
struct FileExistsInGame {
  std::string resource;  // NAME.EXT
};
struct FileSize {
  std::string file;
  int32_t size;
};
struct FileContains {
  std::string file;
  std::string pattern;  // regular expression, case-insensitive
};

using Node = std::variant<And, Or, Not, FileExists, FileExistsInGame, FileSize, FileContains>;

}  // namespace condition

using ActionCondition = ExprTree<condition::Node>;

ActionCondition condition_leaf(condition::Node leaf);
ActionCondition condition_and(ActionCondition left, ActionCondition right);
ActionCondition condition_or(ActionCondition left, ActionCondition right);
ActionCondition condition_not(ActionCondition operand);
ActionCondition condition_nots(size_t count, ActionCondition operand);

// --- Copy conditions -------------------------------------------------------------

struct IfContains {  // IF: the contents hold the text, searched literally
  std::string text;
};
struct UnlessContains {  // UNLESS
  std::string text;
};
struct IfSizeIs {  // IF_SIZE_IS
  int32_t size;
};
struct IfEval {  // IF_EVAL
  ValueExpr value;
};
using CopyCondition = std::variant<IfContains, UnlessContains, IfSizeIs, IfEval>;

// --- Patches ---------------------------------------------------------------------

struct Patch;

namespace patch {

struct Say {
  ValueExpr offset;
  TextRef text;
};
struct Replace {
  std::string find;  // literal
  TextRef text;
};
struct ReplaceTextually {
  std::string find;  // literal
  std::string replacement;
};
struct ReplaceBcsBlock {
  std::string old_file;
  std::string new_file;
};
template <class Tag>
struct Write {
  ValueExpr offset;
  ValueExpr value;
};
using WriteByte = Write<struct WriteByteTag>;
using WriteShort = Write<struct WriteShortTag>;
using WriteLong = Write<struct WriteLongTag>;
template <class Tag>
struct Read {
  ValueExpr offset;
  std::string variable;
};
using ReadByte = Read<struct ReadByteTag>;
using ReadShort = Read<struct ReadShortTag>;
using ReadLong = Read<struct ReadLongTag>;
struct WriteAscii {
  ValueExpr offset;
  std::string text;
};
template <class Tag>
struct Bytes {
  ValueExpr offset;
  ValueExpr count;
};
using InsertBytes = Bytes<struct InsertBytesTag>;
using DeleteBytes = Bytes<struct DeleteBytesTag>;
struct Set {
  std::string variable;
  ValueExpr value;
};
struct While {
  ValueExpr condition;
  std::vector<Patch> body;
};
struct Set2daEntry {
  ValueExpr row;
  ValueExpr column;
  ValueExpr required_columns;
  std::string entry;
};

}  // namespace patch

struct Patch {
  std::variant<patch::Say, patch::Replace, patch::ReplaceTextually, patch::ReplaceBcsBlock,
               patch::WriteByte, patch::WriteShort, patch::WriteLong, patch::ReadByte,
               patch::ReadShort, patch::ReadLong, patch::WriteAscii, patch::InsertBytes,
               patch::DeleteBytes, patch::Set, patch::While, patch::Set2daEntry>
      kind;
};

// --- Actions -------------------------------------------------------------------------

struct Action;

struct FilePair {
  std::string source;
  std::string destination;
};

// Which keyword wrote a copy: where its sources are read (the mod's files or
// the game's resources) and how their names are expanded.
enum class CopyKind {
  kCopy,                // COPY: files as named
  kCopyGlob,            // COPY GLOB: every file the pattern finds
  kCopyExisting,        // COPY_EXISTING: game resources as named
  kCopyExistingRegexp,  // COPY_EXISTING_REGEXP: every resource the pattern matches
};

// COPY, COPY_EXISTING, COPY_EXISTING_REGEXP.
struct CopySpec {
  CopyKind kind = CopyKind::kCopy;
  std::vector<FilePair> file_pairs;
  std::vector<Patch> patches;
  std::vector<CopyCondition> conditions;
  Backup backup = Backup::kYes;  // kNo after "+"
};

// COPY_EXISTING and COPY_EXISTING_REGEXP read from the game.
inline bool copies_from_game(const CopySpec& copy) {
  return copy.kind == CopyKind::kCopyExisting || copy.kind == CopyKind::kCopyExistingRegexp;
}

// ADD_KIT: its 14 strings and 3 texts in the order they are written.
struct KitSpec {
  std::string name;
  std::string clasweap;
  std::string weapprof;
  std::string abclasrq;
  std::string abclsmod;
  std::string abdcdsrq;
  std::string abdcscrq;
  std::string alignmnt;
  std::string dualclas;
  std::string abilities_file;
  std::string kit_tables;
  std::string kitlist_tail;
  std::string abbreviation;
  std::vector<std::string> weapons_column;  // the 14th string split, "$" entries empty
  TextRef lower_name;
  TextRef mixed_name;
  TextRef help_text;
};

namespace action {

struct CopyRandom {
  std::vector<std::string> files;
  std::vector<Patch> patches;
};
struct RandomSeed {
  int32_t seed;
};
struct Compile {
  std::vector<std::string> files;
  std::vector<std::string> tra_files;  // USING; empty when absent
};
struct Mkdir {
  std::vector<std::string> directories;
};
template <class Tag>
struct FileCheck {
  std::string file;
  TextRef message;
};
using RequireFile = FileCheck<struct RequireFileTag>;
using ForbidFile = FileCheck<struct ForbidFileTag>;
struct Append {
  std::string file;
  std::string text;
  std::vector<CopyCondition> conditions;
};
struct AppendCol {
  std::string file;
  std::vector<std::string> entries;  // split at blanks and tabs, "$" entries empty
  std::vector<CopyCondition> conditions;
};
template <class Tag>
struct Extend {
  bool is_regexp = false;
  std::string target;
  std::string source;
  std::vector<Patch> patches;
  std::vector<std::string> tra_files;  // USING; empty when absent
};
using ExtendTop = Extend<struct ExtendTopTag>;
using ExtendBottom = Extend<struct ExtendBottomTag>;
template <class Tag>
struct Command {
  std::string command;
};
using AtExit = Command<struct AtExitTag>;
using AtInteractiveExit = Command<struct AtInteractiveExitTag>;
using AtUninstall = Command<struct AtUninstallTag>;
using AtInteractiveUninstall = Command<struct AtInteractiveUninstallTag>;
struct AddMusic {
  std::string name;
  std::string file;
};
struct StringSet {
  std::string key;  // a strref number or the text to find
  TextRef text;
};
struct Fail {
  TextRef message;
};
struct Print {
  TextRef message;
};
struct ActionIf {
  ActionCondition condition;
  std::vector<Action> then_actions;
  std::vector<Action> else_actions;  // empty without ELSE
};
struct Uninstall {
  std::string tp2_file;
  int32_t component;
};

}  // namespace action

struct Action {
  std::variant<CopySpec, action::CopyRandom, action::RandomSeed, action::Compile, action::Mkdir,
               action::RequireFile, action::ForbidFile, action::Append, action::AppendCol,
               action::ExtendTop, action::ExtendBottom, action::AtExit,
               action::AtInteractiveExit, action::AtUninstall, action::AtInteractiveUninstall,
               Boxed<KitSpec>, action::AddMusic, action::StringSet, action::Fail, action::Print,
               action::ActionIf, action::Uninstall>
      kind;
};

// --- The file ------------------------------------------------------------------------

namespace flag {

struct AskEveryComponent {};
struct AutoTra {
  std::string path;  // "%s" stands for the language's directory
};
struct MenuStyle {
  std::string style;  // stored; nothing acts on it
};
struct Always {
  std::vector<Action> actions;
};

}  // namespace flag

using Flag = std::variant<flag::AskEveryComponent, flag::AutoTra, flag::MenuStyle, flag::Always>;

struct Language {
  std::string display_name;
  std::string directory;  // replaces "%s" in USING and AUTO_TRA paths
  std::vector<std::string> tra_files;
};

struct Component {
  TextRef name;
  std::vector<Action> actions;
};

struct Tp2File {
  std::string backup;
  std::string author;
  std::vector<Flag> flags;
  std::vector<Language> languages;
  std::vector<Component> components;   // the component number is the position
  std::vector<std::string> allow_missing;  // upper-cased
};

// --- Values built while parsing ------------------------------------------------------

// The entries of an APPEND_COL column or of ADD_KIT's 14th string: the words
// between runs of blanks and tabs; a word that is exactly "$" is empty.
std::vector<std::string> column_entries(std::string_view text);

// --- Compact dumps -----------------------------------------------------------------
// One-line forms of the records for tests and diagnostics, Lisp-like:
// strings as ~s~ (or "s" when they hold a tilde), lists in [ ], records as
// (name fields...). Expressions print with their operators: (+ 1 (* 2 3)).
// None of them recurses on expression depth.

std::string dump(const ValueExpr& value);
std::string dump(const ActionCondition& condition);
std::string dump(const CopyCondition& condition);
std::string dump(const Patch& patch);
std::string dump(const Action& action);
std::string dump(const Flag& flag);
std::string dump(const Language& language);
std::string dump(const Component& component);
std::string dump(const Tp2File& file);
std::string dump_text(const TextRef& text);

}  // namespace orvex::tp2
