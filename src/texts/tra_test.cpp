/*
 * Checks the reading of TRA files from source text to entries, console reports and changed game
 * tables. Most tests go through parse, which turns the entries or the failure into one string to
 * compare. The agreement test needs more than that: outcome runs one input in a fresh run, by the
 * entry reader or by the grammar, and writes down all the state it can see afterwards, so that two
 * strings being equal means that both paths did the same work. The last test loads real files and
 * looks at the translation table.
 */
#include "texts/tra.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util_failure.h"
#include "core/util_parsing.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "texts/dlexer.h"
#include "texts/text_spans.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using ::orvex::testing::TempDir;
using ::orvex::testing::TestRun;

// Both halves of a local string are written out, so "@1 = ~Hi~ [S1]" shows that the male text and
// sound were copied to the female side. A forced text must not come here, as the last std::get
// would throw; any_text takes it apart first.
std::string dump_text(const TextRef& text) {
  if (const auto* strref = std::get_if<TextStrref>(&text)) return "#" + std::to_string(strref->strref);
  if (const auto* translation = std::get_if<TextTranslation>(&text)) {
    return "@" + std::to_string(translation->number);
  }
  const auto& local = std::get<LocalString>(text);
  return "~" + local.male_text + "~[" + local.male_sound + "]~" + local.female_text + "~[" +
         local.female_sound + "]";
}

std::string dump(const std::vector<Translation>& entries) {
  std::string out;
  for (const auto& [number, text] : entries) {
    if (!out.empty()) out += ' ';
    out += "@" + std::to_string(number) + "=" + dump_text(text);
  }
  return out;
}

// Parses the text as the TRA file t.tra; a failure gives "error: message".
std::string parse(TestRun& t, const std::string& text) {
  try {
    return dump(parse_text(*t, "t.tra", text, "parsing .tra files",
                           [&](LexBuffer& buffer) { return parse_tra_file(*t, buffer); }));
  } catch (const Failure& failure) {
    // SyntaxError is caught here too, so syntax errors and failed resolutions come back in the
    // same form.
    return std::string("error: ") + failure.what();
  }
}

// Strrefs 0 to 2 exist, so 3 is the first free one. The index is built from the filled male table,
// which lets a lookup of "Bye" find strref 2. The female table starts as a copy, so a test can
// tell which of the two a forced string changed.
LoadedGame small_game() {
  LoadedGame game;
  game.male = {TlkEntry{0, "", 0, 0, "<NO TEXT>"}, TlkEntry{1, "", 0, 0, "Hello"},
               TlkEntry{1, "", 0, 0, "Bye"}};
  game.female = game.male;
  game.text_index = build_text_index(game.male);
  return game;
}

TEST(TraFile, EntriesInSourceOrder) {
  struct Case {
    std::string input;
    std::string entries;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"/* only a comment */\n// and another", ""},
      {"@1 = ~Hello~", "@1=~Hello~[]~Hello~[]"},
      {"@1 = ~Hi~ [S1]", "@1=~Hi~[S1]~Hi~[S1]"},
      {"@1 = ~He~ ~She~", "@1=~He~[]~She~[]"},
      {"@1 = ~He~ [A] ~She~", "@1=~He~[A]~She~[]"},
      {"@1 = ~He~ ~She~ [B]", "@1=~He~[]~She~[B]"},
      {"@1 = ~He~ [A] ~She~ [B]", "@1=~He~[A]~She~[B]"},
      {"@1 = #5 @2 = #-1", "@1=#5 @2=#-1"},
      {"@2 = @7", "@2=@7"},  // no game: kept as a reference
      {"@1 = word @2 = 12", "@1=~word~[]~word~[] @2=~12~[]~12~[]"},
      {"@1 = \"quoted ~tilde~\"", "@1=~quoted ~tilde~~[]~quoted ~tilde~~[]"},
      {"@3 = ~a~ @1 = ~b~ @3 = ~c~", "@3=~a~[]~a~[] @1=~b~[]~b~[] @3=~c~[]~c~[]"},
      {"@10=~x~@11=~y~", "@10=~x~[]~x~[] @11=~y~[]~y~[]"},
      {"@1 = ~two\r\nlines~ /* c */ @2 = ~\n~", "@1=~two\r\nlines~[]~two\r\nlines~[] @2=~\n~[]~\n~[]"},
  };
  for (const Case& c : cases) {
    // A run for each case keeps the output and the state of one input out of the next.
    TestRun t;
    EXPECT_EQ(parse(t, c.input), c.entries) << c.input;
  }
}

TEST(TraFile, SyntaxErrorsArePositioned) {
  struct Case {
    std::string input;
    std::string report;
  };
  // At the end of input the token is empty, and its last column is one less than its first: "@2 ="
  // fills columns 1 to 4, so the report says 5-4, and "@1 = !3" gives 8-7 in the same way.
  const std::vector<Case> cases = {
      {"@1 ~x~",
       "\n[t.tra] PARSE ERROR at line 1 column 4-6\nNear Text: ~x~\n"
       "\tsyntax error, unexpected STRING, expecting =\n"},
      {"@1 = ~a~\n@2 =",
       "\n[t.tra] PARSE ERROR at line 2 column 5-4\nNear Text: \n"
       "\tsyntax error, unexpected end of file, expecting STRING or STRING_REF or TRANS_REF or "
       "FORCED_STRING_REF\n"},
      {"1 = ~x~",
       "\n[t.tra] PARSE ERROR at line 1 column 1-1\nNear Text: 1\n"
       "\tsyntax error, unexpected STRING, expecting end of file or TRANS_REF\n"},
      {"@1 = ~a~ [S] [T]",
       "\n[t.tra] PARSE ERROR at line 1 column 14-16\nNear Text: [T]\n"
       "\tsyntax error, unexpected SOUND, expecting end of file or STRING or TRANS_REF\n"},
      {"@1 = !3",
       "\n[t.tra] PARSE ERROR at line 1 column 8-7\nNear Text: \n"
       "\tsyntax error, unexpected end of file, expecting STRING or STRING_REF or TRANS_REF or "
       "FORCED_STRING_REF\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    // The returned error is dropped, since this test is about what was printed.
    parse(t, c.input);
    std::string out = t.take_out();
    // The parse error, then the same failure again through parse_file's
    // report, then "ERROR: parsing".
    EXPECT_EQ(out.substr(0, c.report.size()), c.report) << c.input;
    EXPECT_NE(out.find("ERROR: parsing [t.tra]: syntax error"), std::string::npos) << c.input;
  }
}

// The parsers' token codes are generated from the lexer's list: every token
// the lexer gives must reach the grammar as the token of the same name.
TEST(TraFile, EveryLexerTokenReachesTheGrammarByName) {
  // Punctuation is listed by hand, while the words come from the lexer's own macros below. A word
  // added to those macros is thus tested without an edit here, but the expected count must be
  // changed with it.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"[s]", "SOUND"}, {"(", "("}, {")", ")"}, {"?", "?"}, {":", ":"}, {"+", "+"}, {"-", "-"},
      {"*", "*"}, {"/", "/"}, {"=", "="}, {"==", "=="}, {">", ">"}, {"<", "<"}, {">=", ">="},
      {"<=", "<="},
  };
#define ORVEX_KEYWORD_CASE(word) cases.emplace_back(#word, #word);
// A short form is expected under the name of the kind it stands for, not under its own spelling.
#define ORVEX_SHORT_FORM_CASE(word, kind) cases.emplace_back(#word, #kind);
  ORVEX_DLEXER_KEYWORDS(ORVEX_KEYWORD_CASE)
  ORVEX_DLEXER_SHORT_FORMS(ORVEX_SHORT_FORM_CASE)
#undef ORVEX_KEYWORD_CASE
#undef ORVEX_SHORT_FORM_CASE
  ASSERT_EQ(cases.size(), 15u + 101u);
  for (const auto& [spelling, name] : cases) {
    TestRun t;
    // None of these tokens may follow "=", so the grammar has to name the one it was given. A
    // token code that is off by one would show up as another token's name.
    EXPECT_EQ(parse(t, "@1 = " + spelling),
              "error: syntax error, unexpected " + name +
                  ", expecting STRING or STRING_REF or TRANS_REF or FORCED_STRING_REF")
        << spelling;
  }
}

TEST(TraFile, TranslationsResolvedAtOnceAgainstTheTarget) {
  TestRun t;
  LoadedGame game = small_game();
  // The first number after the game's last entry, 2, as a queued string must not take the place of
  // an existing one.
  set_next_free_strref(*t, 3);
  add_translations(*t, {{1, LocalString{"Bye", "", "Bye", ""}}, {2, LocalString{"New", "", "New", ""}}});
  set_resolution_target(*t, &game);
  // @1 is "Bye", which the game has at 2. @2 is "New", which it lacks, so it is queued as 3, and
  // the second @2 finds the queued string instead of adding another. ~Hello~ stays a local string
  // although the game has it at 1: only references are resolved during the parse.
  EXPECT_EQ(parse(t, "@5 = @1 @6 = @2 @7 = ~Hello~ @8 = @2"), "@5=#2 @6=#3 @7=~Hello~[]~Hello~[] @8=#3");
  EXPECT_EQ(pending_strings(*t).size(), 1u);
  // An entry of the same file is not in the table yet.
  EXPECT_EQ(parse(t, "@9 = ~x~ @10 = @9"), "error: no translation provided for @9");
  EXPECT_NE(t.take_out().find("ERROR: No translation provided for @9\n"), std::string::npos);
}

TEST(TraFile, ForcedStringsAreSetWhileParsing) {
  TestRun t;
  LoadedGame game = small_game();
  set_next_free_strref(*t, 3);
  // Without a target there is no table to write to, so forcing a string fails instead of being put
  // off.
  EXPECT_EQ(parse(t, "@1 = !1 ~Changed~"), "error: cannot set strings at this point: no game loaded");

  set_resolution_target(*t, &game);
  // The second entry depends on the first: strref 1 already holds "Changed" when #1 is copied to
  // 2, and 0 then gets it from there. Each entry ends up as the first strref of its chain, 1 and
  // 0.
  EXPECT_EQ(parse(t, "@1 = !1 ~Changed~ [SND] ~Changee~ @2 = !0 !2 #1"), "@1=#1 @2=#0");
  EXPECT_EQ(game.male[1].text, "Changed");
  EXPECT_EQ(game.male[1].sound, "SND");
  EXPECT_EQ((*game.female)[1].text, "Changee");
  EXPECT_EQ(game.male[2].text, "Changed");  // !2 #1 first
  EXPECT_EQ(game.male[0].text, "Changed");  // then !0 #2
  EXPECT_TRUE(game.male_modified);

  // A new game is needed because the first one is already marked as modified. Strref 3 is just
  // past its last entry, and the failure must come before anything is written or marked.
  LoadedGame untouched = small_game();
  set_resolution_target(*t, &untouched);
  EXPECT_EQ(parse(t, "@1 = !3 ~x~"), "error: cannot set string !3: no such entry in the string tables");
  EXPECT_FALSE(untouched.male_modified);
}

TEST(TraFile, LargeAndHostileFiles) {
  {
    TestRun t;  // 200,000 entries
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "@" + std::to_string(i) + " = ~Text " + std::to_string(i) + "~\n";
    std::vector<Translation> entries = parse_text(*t, "big.tra", text, "parsing .tra files",
                                                  [&](LexBuffer& b) { return parse_tra_file(*t, b); });
    ASSERT_EQ(entries.size(), 200000u);
    EXPECT_EQ(entries.back().first, 199999);
    EXPECT_EQ(std::get<LocalString>(entries.back().second).male_text, "Text 199999");
  }
  {
    TestRun t;  // a chain of 200,000 forced strrefs
    LoadedGame game = small_game();
    set_resolution_target(*t, &game);
    std::string text = "@1 =";
    // The strrefs repeat 0, 1, 2. The first is 0, which is the entry's value; the last is 199999 %
    // 3 = 1, so entry 1 gets the local string and the others copy it in turn. Handling this with
    // one nested call per strref would go 200,000 calls deep.
    for (int i = 0; i < 200000; ++i) text += " !" + std::to_string(i % 3);
    EXPECT_EQ(parse(t, text + " ~Forced~"), "@1=#0");
    EXPECT_EQ(game.male[1].text, "Forced");
  }
  {
    TestRun t;  // every byte value
    std::string garbage;
    // As 37 is odd, i * 37 + 11 takes each of the 256 byte values once in every 256 steps, so 4096
    // bytes hold each value 16 times, in a mixed order.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) & 0xFF);
    // Only the prefix is compared: the parse has to end in a reported failure, whichever one it
    // is.
    EXPECT_EQ(parse(t, garbage).substr(0, 7), "error: ");
  }
  {
    TestRun t;  // a 2 MB string, then an error on the line after it
    std::string text = "@1 = ~" + std::string(2 << 20, 'y') + "\n~ @2 ~x~";
    EXPECT_EQ(parse(t, text), "error: syntax error, unexpected STRING, expecting =");
    EXPECT_NE(t.take_out().find("at line 2 column 6-8"), std::string::npos);
  }
}

// Everything a parse leaves behind, as text: its entries or its failure, the
// console, the texts noted for rewriting with their spans, the traify
// collection, the game's tables and the queue of new strings.
std::string any_text(const TextRef& text) {
  if (const auto* forced = std::get_if<TextForced>(&text)) {
    std::string out = "forced";
    for (int32_t strref : forced->strrefs) out += " !" + std::to_string(strref);
    // The target of a forced text is never forced itself, so dump_text can take it.
    return out + " " + dump_text(forced_target(*forced));
  }
  return dump_text(text);
}

std::string point(const SourcePoint& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column) + "+" + std::to_string(p.offset);
}

// The settings differ in what a parse may do. Without a game, references are kept but a forced
// string fails; against the game both are carried out; the traify setting keeps the texts, notes
// their spans and collects the local strings. A new setting must also be added to the loop of the
// agreement test.
enum class Setting { kKeepAsWritten, kResolveWithoutGame, kResolveAgainstGame, kTraifyTool };

std::string outcome(Setting setting, const std::string& input, bool by_grammar) {
  TestRun t;
  // Built for every setting so that the dump has one shape, but only kResolveAgainstGame makes it
  // the target; in the others its tables must come out unchanged.
  LoadedGame game = small_game();
  std::vector<SpannedText> spans;
  TextMode mode = TextMode::kResolve;
  if (setting == Setting::kKeepAsWritten) mode = TextMode::kKeepAsWritten;
  if (setting == Setting::kResolveAgainstGame) {
    set_next_free_strref(*t, 3);
    add_translations(*t, {{1, LocalString{"Bye", "", "Bye", ""}},
                          {2, LocalString{"New", "", "New", ""}}});
    set_resolution_target(*t, &game);
  }
  if (setting == Setting::kTraifyTool) {
    mode = TextMode::kKeepAsWritten;
    // The default, kCopied, is used, so the texts remain in the entries as well as in the record
    // and both can be compared.
    record_text_spans(*t, &spans);
    set_traify_collection(*t, true);
  }
  std::string out;
  try {
    std::vector<Translation> entries =
        parse_text(*t, "t.tra", input, "parsing .tra files", [&](LexBuffer& buffer) {
          return by_grammar ? parse_tra_file_by_grammar(*t, buffer, mode)
                            : parse_tra_file(*t, buffer, mode);
        });
    for (const auto& [number, text] : entries) out += "@" + std::to_string(number) + "=" + any_text(text) + " ";
  } catch (const Failure& failure) {
    out += std::string("error: ") + failure.what();
  }
  // What follows is written after a failure too, because work done before it must also agree. In
  // "@1 = ~a~ @2 = !1 ~b~ @3 = !9 #1" against the game, entry 1 has already become "b" when !9
  // fails.
  out += "\nconsole: " + t.take_out() + "\nspans:";
  for (const SpannedText& spanned : spans) {
    out += " " + point(spanned.span.begin) + "-" + point(spanned.span.end) + " " + any_text(spanned.text);
  }
  out += "\ncollected:";
  for (const TextRef& text : traify_collection(*t)) out += " " + any_text(text);
  out += "\ntables:";
  for (size_t i = 0; i < game.male.size(); ++i) {
    out += " " + game.male[i].text.str() + "/" + game.male[i].sound + "/" + (*game.female)[i].text.str();
  }
  out += "\npending:";
  for (const auto& [text, strref] : pending_strings(*t)) out += " " + std::to_string(strref) + dump_text(text);
  // The run was made before `spans` and is destroyed after it, so it must let go of the pointer
  // here.
  record_text_spans(*t, nullptr);
  return out;
}

// TRA files are read on a path of their own, beside the grammar; both must
// leave the same behind in every setting, for good files and for files that
// fail at any point of an entry (a syntax or lexical error, a translation or
// forced string that cannot be resolved).
TEST(TraFile, EntryReaderAgreesWithTheGrammar) {
  std::vector<std::string> inputs = {
      "",
      "// nothing\n/* at all */",
      "@1 = ~a~ @2 = ~b~ [S] @3 = ~c~ ~d~ @4 = ~e~ [S] ~f~ @5 = ~g~ ~h~ [T] @6 = ~i~ [S] ~j~ [T]",
      "@1 = ~a~ [S] ~b~ [T] @2 = ~a~ @3 = word @4 = \"q~\" @1 = ~again~",
      "@1 = #5 @2 = #-1 @3 = @1 @4 = @2 @5 = ~New~",
      "@1 = !1 ~x~ @2 = !0 !2 #1 @3 = !2 @1 @4 = !1 ~y~ [S] ~z~ [T]",
      "@1 = ~two\nlines~\n/* c\n */ @2 = ~\n~ [S\nS] @3=~x~@4=~y~",
      // syntax errors after every form of text, and before one
      "@1 = ~a~ =", "@1 = ~a~ [S] =", "@1 = ~a~ ~b~ =", "@1 = ~a~ [S] ~b~ =",
      "@1 = ~a~ ~b~ [S] =", "@1 = ~a~ [S] ~b~ [T] =", "@1 = ~a~ [S] ~b~ [T] ~c~",
      "@1 = #1 ~a~", "@1 = @2 ~a~", "@1 = !1 =", "@1 = !1 ~a~ [S] [T]", "@1 = ~a~ @2",
      "@1 = ~a~ @2 =", "@1 ~a~", "1 = ~a~", "= ~a~", "@1 = BEGIN", "@1 = ~a~ #3",
      // lexical errors after every kind of phrase
      "@1 = ~a~ $", "@1 = ~a~ [S] ~b~ [T] $", "@1 = #1 $", "@1 = @2 $", "@1 = !1 $",
      "@1 = ~a~ @2 = ~b~ /* open", "@1 = ~unterminated", "@99999999999 = ~a~", "@1 = @99999999999",
      // what cannot be resolved or set, before and after good entries
      "@1 = ~a~ @2 = @9 @3 = ~b~", "@1 = !7 ~x~", "@1 = ~a~ @2 = !1 ~b~ @3 = !9 #1",
      "@1 = !1 ~ok~ @2 = @2 =",
  };
  // And every sequence of a few tokens drawn from the ones a TRA file may hold
  // (and some it may not), in a fixed pseudo-random order.
  const std::vector<std::string> tokens = {"@1", "@2", "=", "~a~", "~b~", "[S]", "#1",
                                           "!1", "!2", "@9", "$", "/*", "BEGIN", "@1 ="};
  // A fixed seed gives the same inputs on every run, so a failure can be repeated. Unsigned
  // arithmetic wraps around by definition.
  uint32_t seed = 12345;
  for (int n = 0; n < 1500; ++n) {
    std::string input;
    // Lengths go from 1 to 9 and start again: n = 8 gives 9 tokens, n = 9 gives 1.
    const int length = 1 + n % 9;
    for (int i = 0; i < length; ++i) {
      // The index is taken from the upper half of the seed, as the low bits of such a generator
      // repeat after a few steps.
      seed = seed * 1103515245u + 12345u;
      input += tokens[(seed >> 16) % tokens.size()] + " ";
    }
    inputs.push_back(input);
  }
  for (Setting setting : {Setting::kKeepAsWritten, Setting::kResolveWithoutGame,
                          Setting::kResolveAgainstGame, Setting::kTraifyTool}) {
    for (const std::string& input : inputs) {
      EXPECT_EQ(outcome(setting, input, false), outcome(setting, input, true))
          << "setting " << static_cast<int>(setting) << ": " << input;
    }
  }
}

TEST(LoadTraFile, ReportsTheCountAndAddsTheEntries) {
  TempDir dir;
  dir.write("a.tra", "@1 = ~one~ @2 = ~two~");
  dir.write("b.tra", "@2 = ~second two~");
  // The error comes after a complete entry, @3, which shows whether a failed file leaves part of
  // itself in the table.
  dir.write("bad.tra", "@3 = ~three~ @4 ~x~");
  TestRun t;
  EXPECT_EQ(load_tra_file(*t, "a.tra"), 2u);
  EXPECT_EQ(load_tra_file(*t, "b.tra"), 1u);
  // Taken before the bad file is loaded, so its error report is not part of this comparison.
  EXPECT_EQ(t.take_out(),
            "[a.tra] parsed\n[a.tra] has 2 translation strings\n"
            "[b.tra] parsed\n[b.tra] has 1 translation strings\n");
  // Both files define 2, and the one loaded later wins.
  EXPECT_EQ(std::get<LocalString>(*find_translation(*t, 2)).male_text, "second two");
  EXPECT_THROW(load_tra_file(*t, "bad.tra"), SyntaxError);
  EXPECT_EQ(find_translation(*t, 3), nullptr);
}

}  // namespace
}  // namespace orvex
