/*
 * Tests the reader and writer of compiled scripts and the record model they share. The fixture
 * functions compose BCS text, read() turns text into records and written() turns records into
 * text; sample_model() and sample_text() describe the same script from both sides, so each
 * direction is checked on its own before the round trips join them. The error tests also pin down
 * the positions and messages on the console. The last tests cover how a record's fields become
 * argument slots, and that the two ways of reaching those slots agree.
 */
#include "scripts/bcs.h"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

#include "core/util_failure.h"
#include "fixtures/script_formats.h"
#include "fixtures/test_run.h"
#include "scripts/bcsparser.h"

namespace orvex {
namespace {

using testing::bcs_action;
using testing::bcs_block;
using testing::bcs_object;
using testing::bcs_response;
using testing::bcs_script;
using testing::bcs_trigger;
using testing::bcs_trigger_short;
using testing::BcsObject;
using testing::TestRun;

// A script of one block with the given triggers and one response (weight 1)
// with the given actions.
std::string one_block(const std::vector<std::string>& triggers,
                      const std::vector<std::string>& actions) {
  // The response is there even when no actions are given, so the trigger tests can pass {} and
  // still get a well-formed block.
  return bcs_script({bcs_block(triggers, {bcs_response(1, actions)})});
}

// The name given here is the one that the expected console messages show in brackets.
Script read(TestRun& t, const std::string& text) { return read_bcs(*t, text, "X.BCS"); }

// Blank text, text of comments alone and a bare pair of SC marks all count as a script without
// blocks, and each successful read reports itself once.
TEST(BcsRead, EmptyTextIsTheEmptyScript) {
  TestRun t;
  EXPECT_TRUE(read(t, "").empty());
  EXPECT_TRUE(read(t, " \r\n// nothing\n/* at all */\n").empty());
  EXPECT_TRUE(read(t, "SC\nSC\n").empty());
  EXPECT_EQ(t.take_out(), "[X.BCS] parsed\n[X.BCS] parsed\n[X.BCS] parsed\n");
}

// The count of numbers before the name decides the layout: 12 without subrace, 13 with it. The
// values run upwards from 1, so a field that took its neighbour's number shows at once.
TEST(BcsRead, ObjectLayouts) {
  TestRun t;
  // 12 numbers: class fourth; subrace, tails and rect keep their defaults,
  // and a second run of numbers is ignored.
  std::string twelve = "OB\n1 2 3 4 5 6 7 8 9 10 11 12 \"Bob\" 98 99 OB\n";
  Object o = read(t, one_block({bcs_trigger_short(1, 0, twelve)}, {}))[0].conditions[0].object;
  Object expected;
  // Subrace, rectangle and tails are not set here, so the comparison also proves that the
  // 12-number layout leaves them at their defaults.
  expected.ea = 1, expected.general = 2, expected.race = 3, expected.class_ = 4;
  expected.specific = 5, expected.gender = 6, expected.alignment = 7;
  expected.identifiers = {8, 9, 10, 11, 12};
  expected.name = "Bob";
  EXPECT_EQ(o, expected);

  // 13 numbers: subrace fourth, class eighth, then the rectangle, the name
  // and the two tails.
  std::string thirteen = "OB\n1 2 3 4 5 6 7 8 9 10 11 12 13 [-5.6.-7.8] ~Al~ 14 15 16 OB\n";
  o = read(t, one_block({bcs_trigger_short(1, 0, thirteen)}, {}))[0].conditions[0].object;
  // The expected object is carried on from the first half, so only what changes is set. Number 4
  // is now subrace, and class moves behind alignment to number 8, which shifts the five
  // identifiers to 9 through 13.
  expected.subrace = 4, expected.specific = 5, expected.gender = 6, expected.alignment = 7;
  expected.class_ = 8;
  expected.identifiers = {9, 10, 11, 12, 13};
  expected.rect = {-5, 6, -7, 8};
  expected.name = "Al";
  // The run after the name has three numbers, 14, 15 and 16; the first two are the tails and the
  // third is dropped. The name may stand between tildes as well as double quotes.
  expected.tail1 = 14, expected.tail2 = 15;
  EXPECT_EQ(o, expected);

  // A short second run leaves the tails at 0.
  o = read(t, one_block({bcs_trigger_short(1, 0, "OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 \"\" 3 OB\n")},
                        {}))[0].conditions[0].object;
  EXPECT_EQ(o.tail1, 3);
  EXPECT_EQ(o.tail2, 0);
  // This text has no bracket, so the rectangle keeps its default of four times -1.
  EXPECT_EQ(o.rect, default_rect());
}

// The long form has id, int1, flag, int2, int3, two strings and the object; the short form goes
// from int1 straight to the object. Both may stand in one block.
TEST(BcsRead, TriggersAndTheirOptionalFields) {
  TestRun t;
  Script s = read(t, one_block({bcs_trigger(0x400F, -1, true, 2147483647, 7, "LOCALSx", "b",
                                            bcs_object()),
                                "TR\n5 4294967295 2 0 0 \"\" \"\" " + bcs_object() + "TR\n",
                                bcs_trigger_short(9, 3, bcs_object())},
                               {}));
  ASSERT_EQ(s.size(), 1u);
  const auto& c = s[0].conditions;
  ASSERT_EQ(c.size(), 3u);
  // The whole record is compared, so the string must come back as LOCALSx: the reader does not
  // split the area from the name, even for 0x400F.
  Trigger full;
  full.id = 0x400F, full.negated = true, full.int1 = -1, full.int2 = 2147483647, full.int3 = 7;
  full.str1 = "LOCALSx", full.str2 = "b";
  EXPECT_EQ(c[0], full);
  EXPECT_EQ(c[1].int1, -1);       // 4294967295 wraps
  EXPECT_FALSE(c[1].negated);     // only the flag 1 negates
  // The other fields are left alone here, which checks that the short form gives int2, int3, both
  // strings and the negation their defaults.
  Trigger short_form;
  short_form.id = 9, short_form.int1 = 3;
  EXPECT_EQ(c[2], short_form);
}

// An action may leave out its strings. They are then filled from the names of obj2 and obj3, each
// string from its own object.
TEST(BcsRead, ActionsWithMissingFields) {
  TestRun t;
  const std::string actor = bcs_object(BcsObject{.ea = 2});
  const std::string bob = bcs_object(BcsObject{.name = "Bob"});
  const std::string al = bcs_object(BcsObject{.name = "Al"});
  // The record is the id, three objects in the order actor, obj2, obj3, then the five numbers and
  // the strings. The tail holds everything after the objects, so the cases differ only there.
  auto action = [&](const std::string& tail) { return "AC\n7" + actor + bob + al + tail; };
  // In the first tail the string follows the 5 without a blank, which must still be read as two
  // tokens.
  Script s = read(t, one_block({}, {action("1 2 3 4 5\"x\" \"y\" AC\n"), action("1 2 3 4 5 AC\n"),
                                    action("1 2 3 4 5\"x\" AC\n")}));
  const auto& a = s.at(0).responses.at(0).actions;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].actor.ea, 2);
  EXPECT_EQ(a[0].obj2.name, "Bob");
  EXPECT_EQ(a[0].obj3.name, "Al");
  // The numbers stand as int1, x, y, int2, int3, with the point between the first and second
  // integers.
  EXPECT_EQ(std::vector<int32_t>({a[0].int1, a[0].point.x, a[0].point.y, a[0].int2, a[0].int3}),
            std::vector<int32_t>({1, 2, 3, 4, 5}));
  EXPECT_EQ(a[0].str1 + "|" + a[0].str2, "x|y");
  EXPECT_EQ(a[1].str1 + "|" + a[1].str2, "Bob|Al");  // from obj2 and obj3
  EXPECT_EQ(a[2].str1 + "|" + a[2].str2, "x|Al");    // one string is str1
  EXPECT_EQ(s[0].responses[0].weight, 1);
  // Leaving out strings is not worth a message, unlike the missing number in the next test.
  EXPECT_EQ(t.take_out(), "[X.BCS] parsed\n");
}

// Four numbers instead of five are accepted: the script is read to its end, and the gap is only
// reported.
TEST(BcsRead, MissingInt3IsReportedAndReadAsZero) {
  TestRun t;
  std::string text = one_block({}, {"AC\n7" + bcs_object() + bcs_object() + bcs_object() +
                                    "1 2 3 4 \"s\" AC\n"});
  Script s = read(t, text);
  const Action& a = s.at(0).responses.at(0).actions.at(0);
  // The 4 is int2, so it is the last number that counts as missing, not one in the middle.
  EXPECT_EQ(a.int2, 4);
  EXPECT_EQ(a.int3, 0);
  EXPECT_EQ(a.str1, "s");
  // Reported at the string that follows, on line 14 of the text.
  EXPECT_EQ(t.take_out(),
            "\n[X.BCS] PARSE ERROR at line 14 column 9-11\nNear Text: \"s\"\n"
            "\tnon-optional ACTION parameter omitted, defaulting to 0\n[X.BCS] parsed\n");
}

// Each text breaks the grammar at one place, and the exception must carry the exact message. The
// same message must also reach the console with the name of the script.
TEST(BcsRead, Errors) {
  const std::string ob = bcs_object();
  struct Case {
    std::string text;
    const char* message;
  };
  // Keywords are matched by letter case, so co is not CO. Object lists of 11 and 14 numbers lie
  // just outside the two layouts. A word such as x1AC is reported whole, whereas a number directly
  // before a keyword, as in 100AC, is split.
  const Case cases[] = {
      {"SC\nCR\nCO\nXX\n", "invalid keyword [XX]"},
      {"SC\nCR\nCO\nco\n", "invalid keyword [co]"},
      {"SC\nCR\nCO\nTR\n1 2 OB\n1 2 3 4 5 6 7 8 9 10 11 \"\"OB\nTR\n", "OB list has 11 entries"},
      {"SC\nCR\nCO\nTR\n1 2 OB\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 \"\"OB\nTR\n",
       "OB list has 14 entries"},
      {"SC\nCR\nCO\n", "syntax error"},                                // truncated
      {"SC\nCR\nCO\nTR\n1 2 " + ob + "TR\nCO\nRS\nRS\nCR\n", "syntax error"},  // no final SC
      {"SC\nSC\nSC\n", "syntax error"},
      {"SC\nCR\nCO\nTR\n1 2 3 4 5 \"\" \"\" (" + ob + "TR\n", "syntax error"},
      {"SC\nCR\nCO\nTR\n1 2 3 \"\" \"\" " + ob + "TR\n", "syntax error"},
      {"SC\n%\n", "invalid character [%]"},
      {"SC\nCR\nCO\nTR\n1 2 3 4 5 \"unclosed", "invalid character [\"]"},
      {"SC\n/* open", "unterminated comment"},
      {"SC\nCR\nCO\nCO\nRS\nRE\nx1AC", "invalid keyword [x1AC]"},
  };
  // A new TestRun for each case keeps the console text and the context stack of one error out of
  // the next.
  for (const auto& c : cases) {
    TestRun t;
    try {
      read(t, c.text);
      ADD_FAILURE() << c.text;
    } catch (const SyntaxError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
    std::string out = t.take_out();
    EXPECT_NE(out.find(std::string("ERROR: parsing [X.BCS]: ") + c.message + "\n"),
              std::string::npos)
        << out;
    // The parsing context has to be taken off the stack when the exception passes; otherwise later
    // messages would still name this script.
    EXPECT_TRUE(t->util.contexts.empty());
  }

  TestRun t;
  // One bad word gives three messages, from the lexer, the parser and the enclosing context, in
  // this order. Columns count from 1, so XY after two blanks stands at 3-4.
  EXPECT_THROW(read(t, "SC\nCR\nCO\nTR\n  XY\n"), SyntaxError);
  EXPECT_EQ(t.take_out(),
            "\n[X.BCS] LEXER ERROR at line 5 column 3-4\nNear Text: XY\n\tinvalid keyword [XY]\n"
            "\n[X.BCS]  ERROR at line 5 column 3-4\nNear Text: XY\n\tinvalid keyword [XY]\n"
            "ERROR: parsing [X.BCS]: invalid keyword [XY]\n");
}

TEST(BcsRead, StringsMaySpanLines) {
  TestRun t;
  // The line count goes on after a string with line feeds.
  EXPECT_THROW(read(t, "SC\nCR\nCO\nTR\n1 2 3 4 5 \"a\nb\" \"\" % "), SyntaxError);
  EXPECT_NE(t.take_out().find("at line 6 column 7-7\nNear Text: %\n"), std::string::npos);
}

// A small script with every kind of field set, for both layouts.
Script sample_model() {
  // Subrace, rectangle and tails stay at their defaults, since this model must be what the
  // 12-number layout reads back. The negative last identifier checks that the sign survives.
  Object a;
  a.ea = 255, a.general = 1, a.race = 2, a.class_ = 3, a.specific = 4, a.gender = 5;
  a.alignment = 6, a.identifiers = {7, 8, 9, 10, -11}, a.name = "Bob";
  Trigger t1;
  t1.id = 0x4089, t1.int1 = 2, t1.object = a;
  Trigger t2;
  t2.id = 0x400F, t2.negated = true, t2.int1 = -1, t2.int2 = 2147483647, t2.int3 = 9;
  t2.str1 = "LOCALScount", t2.str2 = "x";
  Action ac;
  // The actor is filled and obj2 is left empty, while obj3 has only a name, so objects written in
  // the wrong order would not match the text.
  ac.id = 269, ac.actor = a, ac.int1 = 1, ac.point = {2, 3}, ac.int2 = 4, ac.int3 = 5;
  ac.str1 = "s1", ac.str2 = "s2";
  ac.obj3.name = "third";
  Block b;
  b.conditions = {t1, t2};
  // The second response has no actions, and the script ends in a block with neither triggers nor
  // responses; both must survive writing and reading.
  b.responses = {Response{100, {ac}}, Response{0, {}}};
  return Script{b, Block{}};
}

// The same script as sample_model(), built from the fixture functions alone. The second flag adds
// values that only the 13-number layout can hold, so it is for use with subrace true; the text
// then no longer matches the model.
std::string sample_text(bool subrace, bool with_subrace_fields = false) {
  BcsObject a{.ea = 255, .general = 1, .race = 2, .class_ = 3, .specific = 4, .gender = 5,
              .alignment = 6, .identifiers = {7, 8, 9, 10, -11}, .name = "Bob"};
  if (with_subrace_fields) a.subrace = 12, a.rect = {1, 2, 3, 4}, a.tail1 = 13, a.tail2 = -14;
  const std::string empty = bcs_object(subrace);
  const std::string actor = bcs_object(a, subrace);
  return bcs_script(
      {bcs_block({bcs_trigger(0x4089, 2, false, 0, 0, "", "", actor),
                  bcs_trigger(0x400F, -1, true, 2147483647, 9, "LOCALScount", "x", empty)},
                 {bcs_response(100, {bcs_action(269, actor, empty,
                                                bcs_object(BcsObject{.name = "third"}, subrace),
                                                1, 2, 3, 4, 5, "s1", "s2")}),
                  bcs_response(0, {})}),
       bcs_block({}, {})});
}

// The layout is chosen by a plain flag, so no game has to be set up for these tests.
std::string written(bool subrace, const Script& script) {
  std::string text;
  write_bcs(subrace, text, script);
  return text;
}

// The empty script is still a pair of SC marks. The sample is then written in both layouts from
// one and the same model, which shows that the layout depends on the flag and not on the records.
TEST(BcsWrite, BothLayoutsFieldByField) {
  EXPECT_EQ(written(false, {}), "SC\nSC\n");
  EXPECT_EQ(written(false, sample_model()), sample_text(false));
  EXPECT_EQ(written(true, sample_model()), sample_text(true));
  // The weight runs into the first action.
  EXPECT_NE(written(false, sample_model()).find("RE\n100AC\n269OB\n"), std::string::npos);

  // A stream gets the same bytes.
  std::ostringstream stream;
  write_bcs(true, stream, sample_model());
  EXPECT_EQ(stream.str(), sample_text(true));
}

TEST(BcsWrite, RoundTrips) {
  TestRun t;
  // Without SUBRACE.IDS.
  EXPECT_EQ(read(t, sample_text(false)), sample_model());
  // Comparing the text as well as the records catches a change that reading and writing would both
  // make and so cancel out.
  EXPECT_EQ(written(false, read(t, sample_text(false))), sample_text(false));
  // With it: subrace, rect and tails survive.
  const std::string rich = sample_text(true, true);
  EXPECT_EQ(written(true, read(t, rich)), rich);
  // A 12-number object written by such a game gets the 13-number layout
  // with subrace 0, the default rectangle and zero tails.
  EXPECT_EQ(written(true, read(t, sample_text(false))), sample_text(true));
}

TEST(BcsModel, ObjectIsEmpty) {
  EXPECT_TRUE(object_is_empty(empty_object()));
  Object ignored;
  // These four fields do not count: an object with nothing else set is still empty.
  ignored.subrace = 1, ignored.rect = {1, 2, 3, 4}, ignored.tail1 = 5, ignored.tail2 = 6;
  EXPECT_TRUE(object_is_empty(ignored));
  // Each function changes one field of a new object, and that alone must make it count as set. For
  // the identifiers the first and the last are tried, so a check that stops short of the end is
  // found.
  std::vector<void (*)(Object&)> setters = {
      [](Object& o) { o.ea = 1; },       [](Object& o) { o.general = 1; },
      [](Object& o) { o.race = 1; },     [](Object& o) { o.class_ = 1; },
      [](Object& o) { o.specific = 1; }, [](Object& o) { o.gender = 1; },
      [](Object& o) { o.alignment = 1; }, [](Object& o) { o.identifiers[0] = 1; },
      [](Object& o) { o.identifiers[4] = 1; }, [](Object& o) { o.name.push_back('x'); },
  };
  // The index is printed on failure because a function pointer would not tell which field was
  // missed.
  for (size_t i = 0; i < setters.size(); ++i) {
    Object o;
    setters[i](o);
    EXPECT_FALSE(object_is_empty(o)) << i;
  }
  EXPECT_EQ(empty_action().point, Point{});
  EXPECT_EQ(default_rect(), (Rect{-1, -1, -1, -1}));
}

// For some ids str1 holds an area and a name run together. These ids cover triggers as well as
// actions, and both lists must give the answer from the number alone.
TEST(BcsModel, ScopeAndName) {
  for (int32_t id : {30, 109, 115, 246, 256, 268, 335, 0x400F, 0x4034, 0x4035}) {
    EXPECT_TRUE(is_scope_and_name(id)) << id;
  }
  for (int32_t id : {0, 31, 0x4010, 0x4036}) EXPECT_FALSE(is_scope_and_name(id)) << id;
  struct Case {
    const char* str1;
    const char* name;
    const char* scope;
  };
  // The cut comes after six characters, whatever they are: AR0100x y gives the area AR0100 and the
  // name x y, blank included. A string of six or fewer is all area, and the empty one gives two
  // empty parts.
  for (const Case& c : {Case{"GLOBALfoo", "foo", "GLOBAL"}, Case{"MYAR", "", "MYAR"},
                        Case{"LOCALS", "", "LOCALS"}, Case{"", "", ""},
                        Case{"AR0100x y", "x y", "AR0100"}}) {
    // The name comes first in the pair, although it stands last in the string.
    auto [name, scope] = split_scope_and_name(c.str1);
    EXPECT_EQ(name, c.name) << c.str1;
    EXPECT_EQ(scope, c.scope) << c.str1;
  }
}

// The slot list as "I1 I2 S<a> O<name>" and so on.
std::string dump(std::vector<Slot> slots) {
  // Writes the slots in list order, so one comparison checks both order and values. Of an object
  // only the name is shown, which is enough as long as the test gives each object its own.
  std::string text;
  for (const Slot& slot : slots) {
    if (!text.empty()) text += ' ';
    if (const int32_t* n = std::get_if<int32_t>(&slot.value)) {
      text += 'I';
      text += std::to_string(*n);
    } else if (const std::string* s = std::get_if<std::string>(&slot.value)) {
      text += "S<";
      text += *s;
      text += '>';
    } else if (const Point* p = std::get_if<Point>(&slot.value)) {
      text += 'P';
      text += std::to_string(p->x);
      text += '.';
      text += std::to_string(p->y);
    } else {
      text += "O<";
      text += std::get<Object>(slot.value).name;
      text += '>';
    }
  }
  return text;
}

TEST(BcsModel, ArgumentSlots) {
  Trigger t;
  // The value 3 in int3 is absent from the expected list: a trigger offers only two integers.
  // Splitting turns str1 into two slots, name before area, and moves str2 to third place.
  t.id = 0x400F, t.int1 = 1, t.int2 = 2, t.int3 = 3, t.str1 = "LOCALScount", t.str2 = "z";
  t.object.name = "o";
  EXPECT_EQ(dump(trigger_slots(t)), "I1 I2 S<count> S<LOCALS> S<z> O<o>");
  t.id = 0x4010;
  EXPECT_EQ(dump(trigger_slots(t)), "I1 I2 S<LOCALScount> S<z> O<o>");

  Action a;
  // The actor is given the name never, and it must not turn up, since it is no argument of the
  // action. The point lies between the first and second integers, as in the file.
  a.id = 30, a.int1 = 1, a.int2 = 2, a.int3 = 3, a.point = {4, 5}, a.str1 = "GLOBALx";
  a.obj2.name = "two", a.obj3.name = "three", a.actor.name = "never";
  EXPECT_EQ(dump(action_slots(a)), "O<two> O<three> I1 P4.5 I2 I3 S<x> S<GLOBAL> S<>");

  // Taking by type keeps the order within a type.
  std::vector<Slot> slots = action_slots(a);
  // Each call removes the first slot of its type from the list, so the next Integer is 2 even
  // though slots of other types were taken in between.
  EXPECT_EQ(std::get<int32_t>(take_slot(slots, IdsArgType::Integer)), 1);
  EXPECT_EQ(std::get<std::string>(take_slot(slots, IdsArgType::String)), "x");
  EXPECT_EQ(std::get<Object>(take_slot(slots, IdsArgType::Object)).name, "two");
  EXPECT_EQ(std::get<int32_t>(take_slot(slots, IdsArgType::Integer)), 2);
  EXPECT_EQ(std::get<Point>(take_slot(slots, IdsArgType::Point)), (Point{4, 5}));
  // The one point is already gone, and no record has a slot of type Action. Both calls must throw
  // without changing the list, which the last comparison confirms.
  EXPECT_THROW(take_slot(slots, IdsArgType::Point), NotFound);
  EXPECT_THROW(take_slot(slots, IdsArgType::Action), NotFound);
  EXPECT_EQ(dump(slots), "O<three> I3 S<GLOBAL> S<>");
}

// trigger_slot and action_slot give what repeated take_slot calls give.
TEST(BcsModel, SlotViewsAgreeWithTheSlotList) {
  // A view holds an object by pointer and the list holds it by value, so the pointer is followed
  // before comparing. Other types are compared as they are.
  auto same = [](const SlotValue& taken, const SlotView& view) {
    if (const Object* const* object = std::get_if<const Object*>(&view)) {
      return std::get<Object>(taken) == **object;
    }
    return std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // The pointer case was dealt with above, but this lambda is compiled for every type in
          // the view, and the list's variant has no pointer to ask for.
          if constexpr (std::is_same_v<V, const Object*>) {
            return false;
          } else {
            return std::get<V>(taken) == v;
          }
        },
        view);
  };
  Trigger t;
  t.int1 = 1, t.int2 = 2, t.str1 = "GLOBALname", t.str2 = "two", t.object.name = "o";
  Action a;
  a.int1 = 1, a.int2 = 2, a.int3 = 3, a.point = {4, 5}, a.str1 = "LOCALSx", a.str2 = "y";
  a.obj2.name = "o2", a.obj3.name = "o3";
  const IdsArgType types[] = {IdsArgType::Object, IdsArgType::Action, IdsArgType::Point,
                              IdsArgType::String, IdsArgType::Integer};
  // Both records get each id in turn. 0x400F and 30 split str1 into name and area, and 0x4010 and
  // 31 leave it whole, so string positions are checked with and without the extra slot.
  for (int32_t id : {0x400F, 0x4010, 30, 31}) {
    t.id = id;
    a.id = id;
    for (IdsArgType type : types) {
      // Taking uses up the list, so each type starts from new ones.
      std::vector<Slot> trigger_list = trigger_slots(t);
      std::vector<Slot> action_list = action_slots(a);
      // The k-th take from the list must match index k of the view. No type has more than three
      // slots, so five steps run past the end for each type, and there both ways must throw
      // NotFound.
      for (int k = 0; k < 5; ++k) {
        try {
          SlotValue taken = take_slot(trigger_list, type);
          EXPECT_TRUE(same(taken, trigger_slot(t, type, k))) << id << " " << k;
        } catch (const NotFound&) {
          EXPECT_THROW(trigger_slot(t, type, k), NotFound) << id << " " << k;
        }
        try {
          SlotValue taken = take_slot(action_list, type);
          EXPECT_TRUE(same(taken, action_slot(a, type, k))) << id << " " << k;
        } catch (const NotFound&) {
          EXPECT_THROW(action_slot(a, type, k), NotFound) << id << " " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvex
