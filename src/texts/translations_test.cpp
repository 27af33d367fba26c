/*
 * Checks how a text reference becomes a strref and how forced strings rewrite table entries. Most
 * tests build a Fixture: its run carries the translation tables, the queue of new strings and the
 * next free strref, and its LoadedGame carries the string tables. That game has entries 0 to 3, so
 * when a local string resolves to 4 or more in a new Fixture, it was queued rather than found.
 * Several tests check an error both as the exception thrown and as the console text that
 * take_out() returns.
 */
#include "texts/translations.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/test_run.h"
#include "resources/load.h"

namespace orvex {
namespace {

using ::orvex::testing::TestRun;

// Gives the female half the same text and sound as the male one. Beside a female table,
// local("Hello") therefore finds entry 1, while local("Bye") misses entry 2, whose female text
// differs.
LocalString local(const std::string& text, const std::string& sound = "") {
  return LocalString{text, sound, text, sound};
}

// Flags 1 and the numbers 3 and 4 differ from the 7, 0 and 0 of an entry made from a queued
// string, so comparing whole entries shows whether a row was edited or replaced.
TlkEntry entry(const std::string& text, const std::string& sound = "", int flags = 1) {
  return TlkEntry{flags, sound, 3, 4, text};
}

// A game with a male table and, when asked, a female one whose entry 2
// differs:
//   0 "<NO TEXT>"   1 "Hello"   2 "Bye" / female "Bye, sister"   3 "Hello" [HI]
LoadedGame small_game(bool with_female) {
  LoadedGame game;
  game.male = {entry("<NO TEXT>"), entry("Hello"), entry("Bye"), entry("Hello", "HI")};
  if (with_female) {
    game.female = StringTable{entry("<NO TEXT>"), entry("Hello"), entry("Bye, sister"),
                              entry("Hello", "HI")};
  }
  game.text_index = build_text_index(game.male);
  return game;
}

struct Fixture {
  explicit Fixture(bool with_female = true) : game(small_game(with_female)) {
    // Numbers new strings from 4, the table's size, so the strref handed out on queuing is the
    // index the string gets when append_pending_strings adds it.
    set_next_free_strref(*t, static_cast<int32_t>(game.male.size()));
  }
  TestRun t;
  LoadedGame game;

  int32_t resolve(const TextRef& text) { return resolve_text(*t, game, text).strref; }
};

TEST(ResolveText, LocalStringsFoundOrQueuedOnce) {
  struct Case {
    const char* name;
    bool female;
    LocalString text;
    int32_t expected;
  };
  // An entry matches on text, sound and, with a female table, the female half too. "Hello" is
  // entry 1 without a sound and entry 3 with "HI"; with "HO" it is neither and is queued as 4.
  // local("Bye") gives 4 beside the female "Bye, sister", but 2 without a female table.
  const std::vector<Case> cases = {
      {"existing text", true, local("Hello"), 1},
      {"text and sound", true, local("Hello", "HI"), 3},
      {"male text with a female variant", true, LocalString{"Bye", "", "Bye, sister", ""}, 2},
      {"female text differs from the female table", true, local("Bye"), 4},
      {"without a female table only the male pair counts", false, local("Bye"), 2},
      {"sound differs", true, local("Hello", "HO"), 4},
      {"new text", true, local("Welcome"), 4},
      {"case matters", true, local("hello"), 4},
  };
  for (const Case& c : cases) {
    Fixture f(c.female);
    EXPECT_EQ(f.resolve(c.text), c.expected) << c.name;
    EXPECT_EQ(pending_strings(*f.t).size(), c.expected >= 4 ? 1u : 0u) << c.name;
  }
}

TEST(ResolveText, TheSameNewTextIsQueuedOnceAndNumberedInOrder) {
  Fixture f;
  EXPECT_EQ(f.resolve(local("One")), 4);
  EXPECT_EQ(f.resolve(local("Two")), 5);
  EXPECT_EQ(f.resolve(local("One")), 4);
  EXPECT_EQ(f.resolve(LocalString{"One", "", "Une", ""}), 6);
  EXPECT_EQ(next_free_strref(*f.t), 7);
  const auto& pending = pending_strings(*f.t);
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].first.male_text, "One");
  EXPECT_EQ(pending[0].second, 4);
  EXPECT_EQ(pending[1].second, 5);
  EXPECT_EQ(pending[2].first.female_text, "Une");
  EXPECT_EQ(pending[2].second, 6);
}

TEST(ResolveText, StrrefsAndTranslations) {
  Fixture f;
  EXPECT_EQ(f.resolve(TextStrref{77}), 77);  // unchanged, even outside the table
  // A chain ends at the first reference that is not a translation. @2 ends at #9, which is
  // returned unchecked although the table stops at 3; @5 ends at a text the table lacks.
  add_translations(*f.t, {{1, local("Hello")}, {2, TextStrref{9}}, {3, TextTranslation{1}},
                          {4, TextTranslation{3}}, {5, local("New")}});
  EXPECT_EQ(f.resolve(TextTranslation{1}), 1);
  EXPECT_EQ(f.resolve(TextTranslation{2}), 9);
  EXPECT_EQ(f.resolve(TextTranslation{4}), 1);  // through @3 and @1
  EXPECT_EQ(f.resolve(TextTranslation{5}), 4);
  EXPECT_EQ(f.resolve(TextTranslation{5}), 4);
  EXPECT_EQ(pending_strings(*f.t).size(), 1u);
}

TEST(ResolveText, MissingTranslationReportsAndFailsNotFound) {
  Fixture f;
  add_translations(*f.t, {{3, TextTranslation{8}}});
  // @7 has no definition; @3 has one, but it leads to @8, which has none. The message names the
  // number where the walk stopped, not the one it started from.
  for (int32_t number : {7, 3}) {
    try {
      f.resolve(TextTranslation{number});
      FAIL() << number;
    } catch (const NotFound&) {
    }
  }
  EXPECT_EQ(f.t.take_out(),
            "ERROR: No translation provided for @7\nERROR: No translation provided for @8\n");
}

TEST(ResolveText, SelfReferenceEndsWithTheNumber) {
  // Every operation that follows translations stops on a cycle, however long.
  struct Case {
    const char* name;
    std::vector<Translation> table;
    int32_t start;
    int32_t repeated;
  };
  std::vector<Translation> long_cycle;
  for (int32_t n = 0; n < 5000; ++n) long_cycle.emplace_back(n, TextTranslation{(n + 1) % 5000});
  // `repeated` is the first number the walk meets a second time, which need not be the start: from
  // @5 it goes 5, 1, 2, 1 and reports @1. From @17 the long cycle comes back to 17 itself.
  const std::vector<Case> cases = {
      {"direct", {{1, TextTranslation{1}}}, 1, 1},
      {"through another", {{1, TextTranslation{2}}, {2, TextTranslation{1}}}, 1, 1},
      {"entered from outside the cycle",
       {{5, TextTranslation{1}}, {1, TextTranslation{2}}, {2, TextTranslation{1}}}, 5, 1},
      {"long cycle", long_cycle, 17, 17},
  };
  for (const Case& c : cases) {
    for (int operation = 0; operation < 3; ++operation) {
      Fixture f;
      add_translations(*f.t, c.table);
      try {
        if (operation == 0) f.resolve(TextTranslation{c.start});
        if (operation == 1) text_to_display(*f.t, f.game, TextTranslation{c.start});
        if (operation == 2) set_forced_string(*f.t, f.game, 1, TextTranslation{c.start});
        FAIL() << c.name << " " << operation;
      } catch (const NotFound&) {
        // NotFound has its own handler ahead of the one for Failure, so a cycle mistaken for a
        // missing translation fails here instead of reaching the message check.
        FAIL() << c.name << " " << operation;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.what(), "translation @" + std::to_string(c.repeated) +
                                      " refers to itself")
            << c.name;
      }
      EXPECT_EQ(f.t.take_out(),
                "ERROR: Translation @" + std::to_string(c.repeated) + " refers to itself\n")
          << c.name;
      // Matters most for the forcing pass: the new text must be resolved before entry 1 is
      // touched.
      EXPECT_EQ(f.game.male[1].text, "Hello");
    }
  }
}

TEST(ResolveText, LongChainWithoutCycleResolves) {
  Fixture f;
  std::vector<Translation> chain;
  // Links @0 through to @100000 without a repeat. A walk that recursed once per link could run out
  // of stack, and a step limit could take the length for a cycle.
  for (int32_t n = 0; n < 100000; ++n) chain.emplace_back(n, TextTranslation{n + 1});
  chain.emplace_back(100000, local("End of the chain"));
  add_translations(*f.t, chain);
  EXPECT_EQ(f.resolve(TextTranslation{0}), 4);
}

TEST(ResolveText, IfGameUsesTheResolutionTarget) {
  Fixture f;
  EXPECT_TRUE(same_text(resolve_text_if_game(*f.t, local("Hello")), local("Hello")));
  EXPECT_FALSE(resolve_optional_text(*f.t, std::nullopt));
  set_resolution_target(*f.t, &f.game);
  EXPECT_TRUE(same_text(resolve_text_if_game(*f.t, local("Hello")), TextStrref{1}));
  // Not entry 2: "Bye, sister" is only the female text there, and the male half given here matches
  // no entry, so the string is queued.
  EXPECT_TRUE(same_text(*resolve_optional_text(*f.t, TextRef(local("Bye, sister"))), TextStrref{4}));
  set_resolution_target(*f.t, nullptr);
  // @3 has no definition, yet this does not fail, because without a target the translation is not
  // looked up.
  EXPECT_TRUE(same_text(resolve_text_if_game(*f.t, TextTranslation{3}), TextTranslation{3}));
}

TEST(Translations, TopTableLaterDefinitionsWinAndTheStack) {
  Fixture f;
  add_translations(*f.t, {{1, local("a")}, {2, local("b")}, {1, local("c")}});
  add_translations(*f.t, {{2, TextStrref{5}}});
  EXPECT_TRUE(same_text(*find_translation(*f.t, 1), local("c")));
  EXPECT_TRUE(same_text(*find_translation(*f.t, 2), TextStrref{5}));

  // The copy starts with the definitions of the table below, but later additions stay in the copy:
  // @1 becomes "inner" here and is "c" again after the pops.
  push_copy_of_translations(*f.t);
  add_translations(*f.t, {{1, local("inner")}});
  EXPECT_TRUE(same_text(*find_translation(*f.t, 1), local("inner")));
  EXPECT_TRUE(same_text(*find_translation(*f.t, 2), TextStrref{5}));
  // Lookup reads the top table and does not fall through to those below, so an empty one hides @2.
  push_empty_translations(*f.t);
  EXPECT_EQ(find_translation(*f.t, 2), nullptr);
  pop_translations(*f.t);
  pop_translations(*f.t);
  EXPECT_TRUE(same_text(*find_translation(*f.t, 1), local("c")));

  pop_translations(*f.t);
  pop_translations(*f.t);  // an empty stack stays empty
  EXPECT_EQ(find_translation(*f.t, 1), nullptr);
  push_copy_of_translations(*f.t);  // of a fresh empty table
  EXPECT_EQ(find_translation(*f.t, 1), nullptr);
  add_translations(*f.t, {{4, local("d")}});
  EXPECT_TRUE(same_text(*find_translation(*f.t, 4), local("d")));
}

TEST(TextToDisplay, EachKind) {
  Fixture f;
  add_translations(*f.t, {{1, TextStrref{3}}, {2, local("Local")}});
  EXPECT_EQ(text_to_display(*f.t, f.game, TextStrref{1}), "~Hello~");
  EXPECT_EQ(text_to_display(*f.t, f.game, TextStrref{3}), "~Hello~ [HI]");
  EXPECT_EQ(text_to_display(*f.t, f.game, TextStrref{40}), "<Invalid Strref 40>");
  EXPECT_EQ(text_to_display(*f.t, f.game, LocalString{"Male", "S", "Female", ""}), "Male");
  EXPECT_EQ(text_to_display(*f.t, f.game, TextTranslation{1}), "~Hello~ [HI]");
  EXPECT_EQ(text_to_display(*f.t, f.game, TextTranslation{2}), "Local");
  // Display must leave the queue alone: "Male" and "Local" are in neither table, and resolving
  // them would have queued both.
  EXPECT_TRUE(pending_strings(*f.t).empty());
}

TEST(ForcedString, ChangesOneEntryOfBothTables) {
  struct Case {
    const char* name;
    bool female;
    TextRef text;
    TlkEntry male;
    TlkEntry female_entry;
  };
  // A strref copies each table's own row, so #2 puts "Bye" into the male entry and "Bye, sister"
  // into the female one. A local string replaces text and sound and keeps the other values of
  // entry 1. The empty female entry of the last case is not compared.
  const std::vector<Case> cases = {
      {"copy of another entry", true, TextStrref{2}, entry("Bye"), entry("Bye, sister")},
      {"copy of itself", true, TextStrref{1}, entry("Hello"), entry("Hello")},
      {"local string keeps flags, volume and pitch", true, LocalString{"He", "S1", "She", "S2"},
       entry("He", "S1"), entry("She", "S2")},
      {"translation", true, TextTranslation{6}, entry("Bye"), entry("Bye, sister")},
      {"without a female table", false, LocalString{"He", "", "She", ""}, entry("He"), {}},
  };
  for (const Case& c : cases) {
    Fixture f(c.female);
    add_translations(*f.t, {{6, TextStrref{2}}});
    set_forced_string(*f.t, f.game, 1, c.text);
    EXPECT_EQ(f.game.male[1], c.male) << c.name;
    EXPECT_EQ(f.game.male[0], entry("<NO TEXT>")) << c.name;
    EXPECT_TRUE(f.game.male_modified) << c.name;
    if (c.female) {
      EXPECT_EQ((*f.game.female)[1], c.female_entry) << c.name;
      EXPECT_TRUE(f.game.female_modified) << c.name;
    }
    EXPECT_EQ(f.game.male.size(), 4u) << c.name;
  }
}

TEST(ForcedString, CopiesAStringStillQueued) {
  Fixture f;
  // Gets strref 4, which neither table holds yet, so the copy must come from the queue. The
  // expected 7, 0 and 0 are what append_pending_strings gives a queued string.
  int32_t queued = f.resolve(LocalString{"New", "", "Nouveau", ""});
  set_forced_string(*f.t, f.game, 2, TextStrref{queued});
  EXPECT_EQ(f.game.male[2], (TlkEntry{7, "", 0, 0, "New"}));
  EXPECT_EQ((*f.game.female)[2], (TlkEntry{7, "", 0, 0, "Nouveau"}));
}

TEST(ForcedString, OutsideTheTablesChangesNothing) {
  struct Case {
    int32_t strref;
    TextRef text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {4, local("x"),
       "ERROR: cannot set string !4: no such entry in the string tables (they have 4 entries)\n"},
      {-1, local("x"),
       "ERROR: cannot set string !-1: no such entry in the string tables (they have 4 entries)\n"},
      {1, TextStrref{9},
       "ERROR: cannot set string !1: #9 is not in the string tables (they have 4 entries)\n"},
      {1, TextStrref{-2},
       "ERROR: cannot set string !1: #-2 is not in the string tables (they have 4 entries)\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_THROW(set_forced_string(*f.t, f.game, c.strref, c.text), Failure);
    EXPECT_EQ(f.t.take_out(), c.message);
    EXPECT_FALSE(f.game.male_modified);
    EXPECT_FALSE(f.game.female_modified);
    EXPECT_EQ(f.game.male, small_game(true).male);
  }
  // A female table shorter than the male one has no entry 3 to change.
  Fixture f;
  // Leaves the female table with rows 0 to 2. Both tables' bounds must be checked before either is
  // written, or the male text would already be changed when the call fails.
  f.game.female->pop_back();
  EXPECT_THROW(set_forced_string(*f.t, f.game, 3, local("x")), Failure);
  EXPECT_EQ(f.game.male[3].text, "Hello");
}

TEST(ForcedString, NeedsAResolutionTarget) {
  Fixture f;
  try {
    // This overload takes no game and works on the run's resolution target, which has to be set
    // first.
    set_forced_string(*f.t, 1, local("x"));
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "cannot set strings at this point: no game loaded");
  }
  set_resolution_target(*f.t, &f.game);
  set_forced_string(*f.t, 1, local("x"));
  EXPECT_EQ(f.game.male[1].text, "x");
}

TEST(ForcedString, KeptAsWrittenIsSetWhenResolved) {
  Fixture f;
  std::vector<int32_t> changed;
  f.game.before_entry_change = [&](int32_t strref) { changed.push_back(strref); };
  // "!1 !2 @7" with @7 itself a forced text "!3 ~x~": entry 3 first, then 2
  // and 1 as copies of it; the text shows as its target.
  add_translations(*f.t, {{7, forced_text({3}, local("x"))}});
  const TextRef kept = forced_text({1, 2}, TextTranslation{7});
  EXPECT_EQ(text_to_display(*f.t, f.game, kept), "x");
  EXPECT_TRUE(changed.empty());
  // The result is the first strref of the list, although entry 1 is written last: the list is
  // worked from its end, so 2 copies 3 and 1 then holds the same text.
  EXPECT_EQ(resolve_text(*f.t, f.game, kept).strref, 1);
  EXPECT_EQ(changed, (std::vector<int32_t>{3, 2, 1}));
  for (size_t strref : {1, 2, 3}) EXPECT_EQ(f.game.male[strref].text, "x") << strref;
  EXPECT_TRUE(same_text(kept, forced_text({1, 2}, TextTranslation{7})));
  EXPECT_FALSE(same_text(kept, forced_text({2, 1}, TextTranslation{7})));

  // Forced texts whose translations name each other end with an error.
  add_translations(*f.t, {{8, forced_text({1}, TextTranslation{9})},
                          {9, forced_text({2}, TextTranslation{8})}});
  EXPECT_THROW(resolve_text(*f.t, f.game, TextTranslation{8}), Failure);
  EXPECT_NE(f.t.take_out().find("ERROR: forced strings name each other"), std::string::npos);
}

TEST(ReportExistingTranslations, OnlyTextsAlreadyInTheTable) {
  Fixture f;
  add_translations(*f.t, {{10, local("Hello")}, {2, local("Brand new")}, {7, TextStrref{2}},
                          {3, TextStrref{99}}, {1, local("Hello", "HI")}});
  std::ostringstream out;
  // Lists by number, not in the order of definition. @3 is left out because #99 lies outside the
  // table, and @2 because its text is new. The sound sends @1 to entry 3, while @10 without one
  // matches entry 1.
  report_existing_translations(*f.t, out, f.game);
  EXPECT_EQ(out.str(), "@1 is #3\n@7 is #2\n@10 is #1\n");
  // Texts that are not there were queued as resolution always does.
  ASSERT_EQ(pending_strings(*f.t).size(), 1u);
  EXPECT_EQ(pending_strings(*f.t)[0].first.male_text, "Brand new");
}

TEST(PendingStrings, QueuedOnceEachAcrossGrowthAndDroppedFromAPosition) {
  Fixture f;
  // Enough texts to grow the queue's index several times; sound and female
  // half tell texts apart as the male text does.
  auto text = [](int i) {
    // Names repeat every 300, so texts 5, 305 and 605 share the male text "Text 5" and differ by
    // the sound or the female half.
    const std::string name = "Text " + std::to_string(i % 300);
    if (i >= 600) return LocalString{name, "", name + " (she)", ""};
    return i >= 300 ? local(name, "S") : local(name);
  };
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 900; ++i) EXPECT_EQ(f.resolve(text(i)), 4 + i) << i;
  }
  ASSERT_EQ(pending_strings(*f.t).size(), 900u);

  // Undoing a step drops what it queued; those texts are queued afresh,
  // under the strrefs the caller puts back, and the older ones stay found.
  drop_pending_strings_from(*f.t, 500);
  // Dropping from position 500 keeps the strings numbered 4 to 503, so the counter is put back to
  // 504 to match.
  set_next_free_strref(*f.t, 504);
  EXPECT_EQ(pending_strings(*f.t).size(), 500u);
  // Text 899 was dropped and takes the first free strref, while text 499, the last one kept, is
  // still found under its old one.
  EXPECT_EQ(f.resolve(text(899)), 504);
  EXPECT_EQ(f.resolve(text(499)), 503);
  EXPECT_EQ(f.resolve(text(700)), 505);
  EXPECT_EQ(f.resolve(text(0)), 4);
  drop_pending_strings_from(*f.t, 900);  // past the end: nothing to drop
  EXPECT_EQ(pending_strings(*f.t).size(), 502u);
}

TEST(PendingStrings, AppendedToBothTablesAndTheQueueEmptied) {
  Fixture f;
  f.resolve(LocalString{"One", "S", "Une", ""});
  f.resolve(local("Two"));
  // Each table gets its own half of a string, so the sound "S" reaches the male row alone. Two
  // rows added to four make 6, also the next free strref.
  append_pending_strings(*f.t, f.game);
  ASSERT_EQ(f.game.male.size(), 6u);
  EXPECT_EQ(f.game.male[4], (TlkEntry{7, "S", 0, 0, "One"}));
  EXPECT_EQ((*f.game.female)[4], (TlkEntry{7, "", 0, 0, "Une"}));
  EXPECT_EQ(f.game.male[5].text, "Two");
  EXPECT_TRUE(pending_strings(*f.t).empty());
  EXPECT_EQ(next_free_strref(*f.t), 6);
  // Found in the grown table now.
  EXPECT_EQ(f.resolve(local("Two")), 5);
}

TEST(TraifyCollection, EachLocalStringOnceWhileOn) {
  TestRun t;
  note_local_string(*t, local("before"));
  EXPECT_TRUE(traify_collection(*t).empty());
  set_traify_collection(*t, true);
  note_local_string(*t, local("a"));
  note_local_string(*t, local("b"));
  note_local_string(*t, local("a"));
  note_local_string(*t, LocalString{"a", "", "A", ""});
  const auto& collected = traify_collection(*t);
  ASSERT_EQ(collected.size(), 3u);
  EXPECT_TRUE(same_text(collected[0], local("a")));
  EXPECT_TRUE(same_text(collected[1], local("b")));
  EXPECT_TRUE(same_text(collected[2], LocalString{"a", "", "A", ""}));
  // Switching off also discards what was collected, so the strings have to be read before this.
  set_traify_collection(*t, false);
  note_local_string(*t, local("c"));
  EXPECT_TRUE(traify_collection(*t).empty());
}

}  // namespace
}  // namespace orvex
