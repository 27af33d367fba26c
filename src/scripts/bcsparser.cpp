// The grammar of compiled scripts.
#include "scripts/bcsparser.h"

#include <cstdint>

#include "core/util_log.h"
#include "core/util_parsing.h"
#include "scripts/bcslexer.h"

namespace orvex {

namespace {

// Reads compiled script text by recursive descent, one method for each grammar rule. token_ holds
// the single token of lookahead: a rule method starts with token_ on its first token and returns
// with it on the token after its last. Loops and optional parts are decided by the kind of token_
// alone, so nothing is ever read twice. Results are built as local values and returned upwards,
// and an error leaves by exception, so no partial script comes out.
class BcsParser {
 public:
  // Reads the first token at once, so the text's parsing context must already be current when a
  // parser is constructed.
  BcsParser(Run& run, LexBuffer& buffer) : run_(run), lexer_(run, buffer) { advance(); }

  // file = SC block* SC | nothing
  Script file() {
    Script script;
    // A text with nothing but blanks and comments gives an empty script rather than an error.
    if (is(BcsTokenKind::End)) return script;
    expect(BcsTokenKind::SC);
    while (is(BcsTokenKind::CR)) script.push_back(block());
    // The loop above stops at the first token that is not CR, so a stray token between blocks
    // fails here.
    expect(BcsTokenKind::SC);
    if (!is(BcsTokenKind::End)) fail();
    return script;
  }

 private:
  bool is(BcsTokenKind kind) const { return token_.kind == kind; }
  void advance() { token_ = lexer_.next(); }
  [[noreturn]] void fail() { syntax_error(run_, "syntax error"); }
  void expect(BcsTokenKind kind) {
    if (!is(kind)) fail();
    advance();
  }
  int32_t number() {
    if (!is(BcsTokenKind::Number)) fail();
    int32_t value = token_.number;
    advance();
    return value;
  }
  std::string string() {
    if (!is(BcsTokenKind::String)) fail();
    // The token holds only a position in the text, so the string is copied out before advance()
    // overwrites token_.
    std::string value(lexer_.text(token_));
    advance();
    return value;
  }

  // block = CR CO trigger* CO RS response* RS CR
  Block block() {
    Block block;
    expect(BcsTokenKind::CR);
    expect(BcsTokenKind::CO);
    while (is(BcsTokenKind::TR)) block.conditions.push_back(trigger());
    expect(BcsTokenKind::CO);
    expect(BcsTokenKind::RS);
    while (is(BcsTokenKind::RE)) block.responses.push_back(response());
    expect(BcsTokenKind::RS);
    expect(BcsTokenKind::CR);
    return block;
  }

  // trigger = TR id int1 [negated int2 int3 str1 str2] object TR
  Trigger trigger() {
    Trigger t;
    expect(BcsTokenKind::TR);
    t.id = number();
    t.int1 = number();
    // A second number commits to the whole group of five; an OB here means the short form, and the
    // fields keep their defaults.
    if (is(BcsTokenKind::Number)) {
      // Only 1 negates; 0, 2 or -1 all read as false.
      t.negated = number() == 1;
      t.int2 = number();
      t.int3 = number();
      t.str1 = string();
      t.str2 = string();
    }
    t.object = object();
    expect(BcsTokenKind::TR);
    return t;
  }

  // response = RE weight action* RE
  Response response() {
    Response r;
    expect(BcsTokenKind::RE);
    r.weight = number();
    while (is(BcsTokenKind::AC)) r.actions.push_back(action());
    expect(BcsTokenKind::RE);
    return r;
  }

  // action = AC id actor obj2 obj3 int1 x y int2 [int3] [str1] [str2] AC
  Action action() {
    Action a;
    expect(BcsTokenKind::AC);
    a.id = number();
    a.actor = object();
    a.obj2 = object();
    a.obj3 = object();
    a.int1 = number();
    a.point.x = number();
    a.point.y = number();
    a.int2 = number();
    if (is(BcsTokenKind::Number)) {
      a.int3 = number();
    } else {
      // syntax_error leaves by exception; catching it here keeps the parse going. No token has
      // been consumed, so token_ is still on the one after int2.
      try {
        syntax_error(run_, "non-optional ACTION parameter omitted, defaulting to 0");
      } catch (const SyntaxError&) {
        // Reported; the action reads on with int3 = 0.
      }
    }
    // A single string goes to str1, and str2 then takes the name of obj3. A string written as ""
    // counts as given and is not replaced.
    a.str1 = is(BcsTokenKind::String) ? string() : a.obj2.name;
    a.str2 = is(BcsTokenKind::String) ? string() : a.obj3.name;
    expect(BcsTokenKind::AC);
    return a;
  }

  // object = OB number* ["[" x1 "." y1 "." x2 "." y2 "]"] name number* OB
  Object object() {
    Object o;
    expect(BcsTokenKind::OB);
    int32_t first[13] = {};
    long count = 0;
    // Counting goes on past the array's 13 places while the surplus is dropped, so 15 numbers are
    // reported as 15.
    for (; is(BcsTokenKind::Number); ++count) {
      if (count < 13) first[count] = token_.number;
      advance();
    }
    if (is(BcsTokenKind::LeftBracket)) {
      advance();
      o.rect.x1 = number();
      expect(BcsTokenKind::Dot);
      o.rect.y1 = number();
      expect(BcsTokenKind::Dot);
      o.rect.x2 = number();
      expect(BcsTokenKind::Dot);
      o.rect.y2 = number();
      expect(BcsTokenKind::RightBracket);
    }
    o.name = string();
    int32_t second[2] = {};
    for (long i = 0; is(BcsTokenKind::Number); ++i) {
      // Numbers after the second are read and dropped; absent ones stay 0.
      if (i < 2) second[i] = token_.number;
      advance();
    }
    // The closing OB is checked here but passed only after the count test, so a wrong count is
    // reported while that OB is still the last token read.
    if (!is(BcsTokenKind::OB)) fail();
    if (count == 12) {
      o.ea = first[0], o.general = first[1], o.race = first[2], o.class_ = first[3];
      o.specific = first[4], o.gender = first[5], o.alignment = first[6];
      for (int i = 0; i < 5; ++i) o.identifiers[static_cast<size_t>(i)] = first[7 + i];
    } else if (count == 13) {
      o.ea = first[0], o.general = first[1], o.race = first[2], o.subrace = first[3];
      o.specific = first[4], o.gender = first[5], o.alignment = first[6], o.class_ = first[7];
      for (int i = 0; i < 5; ++i) o.identifiers[static_cast<size_t>(i)] = first[8 + i];
      o.tail1 = second[0];
      o.tail2 = second[1];
    } else {
      syntax_error(run_, format("OB list has %ld entries", count));
    }
    advance();
    return o;
  }

  Run& run_;
  BcsLexer lexer_;
  BcsToken token_;
};

}  // namespace

Script read_bcs(Run& run, std::string text, const std::string& file_name) {
  // Token positions are kept in 32 bits; no real script comes near that.
  if (text.size() > UINT32_MAX) throw Failure("[" + file_name + "] is too large for a script");
  // The parser is built inside the callback because its constructor already needs the buffer and
  // the current context.
  return parse_text(run, file_name, std::move(text), "parsing .bcs files",
                    [&](LexBuffer& buffer) { return BcsParser(run, buffer).file(); });
}

}  // namespace orvex
