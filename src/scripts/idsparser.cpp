// The grammar of IDS files.
#include "scripts/idsparser.h"

#include "core/util_log.h"
#include "core/util_parsing.h"

namespace orvex {

namespace {

// Recursive descent with one token of look-ahead: token_ is the next unused token, and a rule
// returns with it standing on the first token that it did not take. type() is the exception and
// leaves its own token to the caller.
class IdsParser {
 public:
  IdsParser(Run& run, IdsLexer& lexer) : run_(run), lexer_(lexer) { advance(); }

  // file = [WORD] entry*
  std::vector<IdsEntry> file() {
    std::vector<IdsEntry> entries;
    if (is(IdsTokenKind::Word)) advance();
    while (is(IdsTokenKind::Number)) entries.push_back(entry());
    if (!is(IdsTokenKind::End)) syntax_error(run_, "syntax error");
    return entries;
  }

 private:
  bool is(IdsTokenKind kind) const { return token_.kind == kind; }
  void advance() { token_ = lexer_.next(); }
  void expect(IdsTokenKind kind) {
    if (!is(kind)) syntax_error(run_, "syntax error");
    advance();
  }

  // entry = NUMBER name ["(" argument* ")"]
  IdsEntry entry() {
    IdsEntry entry;
    entry.number = token_.number;
    advance();
    entry.name = name(false);
    if (is(IdsTokenKind::LeftParen)) {
      // The loop cannot run past the end of the text: argument() then meets End as a type and
      // raises the syntax error.
      advance();
      while (!is(IdsTokenKind::RightParen)) entry.args.push_back(argument());
      advance();
    }
    return entry;
  }

  // name = WORD*; with `before_argument`, a word followed by ":" is left as
  // the type of the next argument.
  std::string name(bool before_argument) {
    std::string result;
    while (is(IdsTokenKind::Word)) {
      if (before_argument) {
        // token_ already holds the word, so only the lexer has to go back when the colon turns up;
        // the next argument then starts with this word as its type.
        IdsLexer::Mark mark = lexer_.mark();
        IdsToken after = lexer_.next();
        if (after.kind == IdsTokenKind::Colon) {
          lexer_.reset(mark);
          break;
        }
        result += token_.text;
        // The token looked at is already read, so it becomes the current one; calling advance()
        // here would lose it.
        token_ = std::move(after);
      } else {
        result += token_.text;
        advance();
      }
    }
    return result;
  }

  // argument = type ":" name ["*"] name [","]
  IdsArg argument() {
    IdsArg arg;
    arg.type = type();
    advance();
    expect(IdsTokenKind::Colon);
    arg.name = name(false);
    if (is(IdsTokenKind::Star)) advance();
    arg.ids_file = name(true);
    if (is(IdsTokenKind::Comma)) advance();
    return arg;
  }

  IdsArgType type() {
    // A number in place of the letter means an object, whatever its value: "0:Object*" and
    // "7:Other*" alike.
    if (is(IdsTokenKind::Number)) return IdsArgType::Object;
    if (!is(IdsTokenKind::Word)) syntax_error(run_, "syntax error");
    const std::string& letter = token_.text;
    if (letter == "A") return IdsArgType::Action;
    if (letter == "I") return IdsArgType::Integer;
    if (letter == "O") return IdsArgType::Object;
    if (letter == "P") return IdsArgType::Point;
    if (letter == "S") return IdsArgType::String;
    syntax_error(run_, format("unknown argument type [%s]", letter.c_str()));
  }

  Run& run_;
  IdsLexer& lexer_;
  IdsToken token_;
};

}  // namespace

std::vector<IdsEntry> parse_ids(Run& run, IdsLexer& lexer) { return IdsParser(run, lexer).file(); }

}  // namespace orvex
