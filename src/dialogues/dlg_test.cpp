/*
 * Checks the DLG reader and writer against byte images built field by field, so the expected
 * offsets, warnings and models come from the layout and not from the code under test. Reading
 * tests turn a RawDlg into bytes, damage or inflate them where needed, and compare the model, the
 * log and the origin table of the run. Writing tests go the other way, from a hand-built model to
 * bytes, and one sends a read model through both directions. Taking the log also empties it, so
 * the order of reads and take_out calls matters within a test.
 */
#include "dialogues/dlg.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/util_files.h"
#include "dialogues/dlg_state.h"
#include "fixtures/dlg_bytes.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/hostile_files.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::get32;
using testing::put32;
using testing::RawDlg;
using testing::RawDlgState;
using testing::RawDlgTransition;
using testing::raw_dlg_bytes;
using testing::TempDir;
using testing::TestRun;

// std::get throws if the text is held in any form but a strref, so a wrong alternative fails the
// calling test instead of yielding a number.
int32_t strref_of(const TextRef& text) { return std::get<TextStrref>(text).strref; }

const StateTarget& state_target(const Transition& t) { return std::get<StateTarget>(t.next); }

// Two states with triggers, one sharing the other's transition records, and
// transitions with every journal kind.
RawDlg sample_raw() {
  // States 0 and 2 both start at record 0 with two transitions, while state 1 owns record 2. State
  // 0 uses trigger 1 and state 2 uses trigger 0, so evaluation order differs from state order.
  RawDlg dlg;
  dlg.flags = 7;
  dlg.state_triggers = {"Second()", "First()  \r\n"};
  dlg.transition_triggers = {"True()"};
  dlg.actions = {"A()\r\n\tB()"};
  dlg.states = {{10, 0, 2, 1}, {11, 2, 1, -1}, {12, 0, 2, 0}};
  // Fields are flags, reply, journal, trigger index, action index, next dialogue and next state.
  // The first record has index 0 for trigger and action although bits 2 and 4 are clear, which
  // must not attach the texts that exist at index 0.
  dlg.transitions = {
      {1 | 16 | 64 | 256, 20, 30, 0, 0, "other", 4},  // unsolved, keeps 256
      {2 | 4 | 8 | 16 | 256 | 1024, 0, 31, 0, 0, "", 0},
      {16 | 512, 0, 32, 0, 0, "SAMPLE", 0},
  };
  return dlg;
}

TEST(DlgRead, Model) {
  TestRun t;
  Dialogue d = read_dlg(*t, "sample", raw_dlg_bytes(sample_raw()));
  // The log repeats the name as the caller gave it, while the model and the origin keys use upper
  // case.
  EXPECT_EQ(t.take_out(), "[sample.DLG] loaded\n");
  EXPECT_EQ(d.name, "SAMPLE");
  EXPECT_EQ(d.flags, 7);
  ASSERT_EQ(d.states.size(), 3u);

  const State& s0 = d.states[0];
  EXPECT_EQ(strref_of(s0.say), 10);
  EXPECT_EQ(s0.trigger, "First()  \r\n");  // texts are kept as stored
  // The order is the index in the trigger table: state 0 names record 1, and state 2 below names
  // record 0.
  EXPECT_EQ(s0.trigger_order, 1);
  EXPECT_EQ(s0.label, "0");
  ASSERT_EQ(s0.transitions.size(), 2u);

  const Transition& a = s0.transitions[0];
  // Of 1 | 16 | 64 | 256, the first three bits are expressed by the reply and the unsolved
  // journal. 64 wins over 256 when the kind is chosen, so 256 is not represented elsewhere and
  // stays in flags.
  EXPECT_EQ(a.flags, 256);
  EXPECT_EQ(strref_of(*a.reply), 20);
  ASSERT_TRUE(a.journal);
  EXPECT_EQ(a.journal->kind, JournalKind::kUnsolved);
  EXPECT_EQ(strref_of(a.journal->text), 30);
  EXPECT_FALSE(a.trigger);
  EXPECT_FALSE(a.action);
  EXPECT_EQ(state_target(a).dialogue, "OTHER");
  EXPECT_EQ(state_target(a).state, 4);

  const Transition& b = s0.transitions[1];
  // Here 256 selected the solved kind and is therefore dropped from flags along with 2, 4, 8 and
  // 16, leaving only 1024.
  EXPECT_EQ(b.flags, 1024);
  EXPECT_FALSE(b.reply);
  EXPECT_EQ(b.journal->kind, JournalKind::kSolved);
  EXPECT_EQ(b.trigger, "True()");
  EXPECT_EQ(b.action, "A()\r\n\tB()");
  EXPECT_TRUE(std::holds_alternative<ExitTarget>(b.next));

  const State& s1 = d.states[1];
  EXPECT_EQ(s1.trigger, "");
  EXPECT_FALSE(s1.trigger_order);
  EXPECT_EQ(s1.transitions[0].journal->kind, JournalKind::kPlain);
  EXPECT_EQ(s1.transitions[0].flags, 512);

  // State 2 shares the records of state 0 but owns its copies.
  const State& s2 = d.states[2];
  EXPECT_EQ(s2.trigger_order, 0);
  ASSERT_EQ(s2.transitions.size(), 2u);
  EXPECT_TRUE(same_transition(s2.transitions[0], s0.transitions[0]));
  // Changing one copy and looking at the other proves that the shared record was not turned into
  // shared storage.
  d.states[2].transitions[0].flags = 0;
  EXPECT_EQ(d.states[0].transitions[0].flags, 256);

  // Origins of the transitions that do not end the dialogue.
  const auto& origins = dlg_state(*t).origins;
  // The two keys are OTHER and SAMPLE; the exit transition of record 1 adds none.
  ASSERT_EQ(origins.size(), 2u);
  ASSERT_EQ(origins.at("OTHER").size(), 1u);
  const auto& into_other = origins.at("OTHER").at(4);
  // One record on disk gives two origins, because states 0 and 2 each list it. They appear in
  // reading order, which the emitter relies on to print the most recent first.
  ASSERT_EQ(into_other.size(), 2u);
  EXPECT_EQ(into_other[0].dialogue, "SAMPLE");
  EXPECT_EQ(into_other[0].state, 0);
  EXPECT_EQ(into_other[1].state, 2);
  EXPECT_EQ(into_other[1].transition, 0);
  EXPECT_EQ(origins.at("SAMPLE").at(0)[0].state, 1);
}

TEST(DlgRead, NoOriginsWithNofrom) {
  TestRun t;
  // The setting has to be changed before the read, since origins are recorded while reading.
  t->settings().from_comments = false;
  read_dlg(*t, "SAMPLE", raw_dlg_bytes(sample_raw()));
  EXPECT_TRUE(dlg_state(*t).origins.empty());
}

TEST(DlgRead, DamagedFilesAreEmpty) {
  RawDlg one;
  one.states = {{1, 0, 1, -1}, {2, 0, 1, -1}};
  one.transitions = {{0, 0, 0, 0, 0, "X", 1}};
  // The intact image is 52 + 2 * 16 + 32 = 116 bytes, with state records at 52 and 68 and the
  // single transition at 84. The offsets in the expected messages follow from these numbers.
  std::string good = raw_dlg_bytes(one);

  std::string far_transitions = good;
  // Record 1000 would start at 84 + 32 * 1000 = 32084. State 0 still reads correctly, so this case
  // also shows that one unreadable state empties the whole dialogue.
  put32(far_transitions, 52 + 16 + 4, 1000);  // state 1 starts at record 1000
  std::string negative_table = good;
  put32(negative_table, testing::kDlgStateTable, static_cast<uint32_t>(-16));
  std::string huge_count = good;
  put32(huge_count, testing::kDlgStateCount, 0x7FFFFFFF);
  // The file is now 112 bytes, and the next-state field of the transition, at 84 + 28, is the
  // first read to fall outside it.
  std::string cut = good.substr(0, good.size() - 4);  // last transition record incomplete

  struct Case {
    const char* what;
    std::string bytes;
    std::string out;
  };
  // The explicit lengths pin both sides of the header check: 44 zeros after the signature make 52
  // bytes, and 43 make 51. Only a file with the right signature gets the size warning; the others
  // become empty with just the loaded line.
  const Case cases[] = {
      {"3 bytes", "DLG", "[d.DLG] loaded\n"},
      {"wrong signature", "DLG V2.0" + std::string(44, '\0'), "[d.DLG] loaded\n"},
      {"51 bytes", "DLG V1.0" + std::string(43, '\0'),
       "WARNING: D is not a valid DLG file (too small)[d.DLG] loaded\n"},
      {"transitions outside", far_transitions,
       "ERROR: problem loading state 1: byte access outside the data: 4 bytes at offset 32084 of "
       "116\n[d.DLG] loaded\n"},
      {"negative table", negative_table,
       "ERROR: problem loading state 0: byte access outside the data: 4 bytes at offset -16 of "
       "116\n[d.DLG] loaded\n"},
      // States 2 and 3 are read from the transition record and point at
      // trigger records past the end; state 4 starts at the end.
      {"more states than the file holds", huge_count,
       "WARNING: D has an invalid trigger/action (0), defaulting to \"\"\n"
       "WARNING: D has an invalid trigger/action (1), defaulting to \"\"\n"
       "ERROR: problem loading state 4: byte access outside the data: 4 bytes at offset 116 of "
       "116\n[d.DLG] loaded\n"},
      {"cut record", cut,
       "ERROR: problem loading state 0: byte access outside the data: 4 bytes at offset 112 of "
       "112\n[d.DLG] loaded\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    Dialogue d = read_dlg(*t, "d", c.bytes);
    EXPECT_EQ(d.name, "D") << c.what;
    EXPECT_TRUE(d.states.empty()) << c.what;
    EXPECT_EQ(d.flags, 0) << c.what;
    EXPECT_TRUE(dlg_state(*t).origins.empty()) << c.what;  // nothing kept from the states read before
    EXPECT_EQ(t.take_out(), c.out) << c.what;
  }
}

TEST(DlgRead, HeaderOnly) {
  TestRun t;
  RawDlg none;
  none.flags = -2;
  std::string bytes = raw_dlg_bytes(none);
  // 52 bytes is the smallest image accepted, one more than the refused case above. The negative
  // flags show that the field is read as signed and returned even when there are no states.
  ASSERT_EQ(bytes.size(), 52u);
  Dialogue d = read_dlg(*t, "X", bytes);
  EXPECT_TRUE(d.states.empty());
  EXPECT_EQ(d.flags, -2);
}

TEST(DlgRead, BadTableEntriesReadAsEmptyTexts) {
  RawDlg dlg;
  dlg.state_triggers = {"S()"};
  dlg.transition_triggers = {"T()"};
  dlg.actions = {"A()"};
  dlg.states = {{1, 0, 2, 0}, {2, 0, 0, 9}};  // state 1: no record 9
  dlg.transitions = {{2 | 4 | 8, 0, 0, 0, 0, "", 0}, {2 | 4 | 8, 0, 0, -1, -3, "", 0}};
  std::string bytes = raw_dlg_bytes(dlg);
  // Each patch spoils record 0 of one table: a length past the end of the file, then an offset far
  // beyond it, then a negative offset. The table positions are taken from the header, so the
  // patches follow the layout.
  put32(bytes, get32(bytes, testing::kDlgStateTriggerTable) + 4, 1000);        // too long
  put32(bytes, get32(bytes, testing::kDlgTransitionTriggerTable), 0x7FFFFFFF);  // far away
  put32(bytes, get32(bytes, testing::kDlgActionTable), static_cast<uint32_t>(-1));

  TestRun t;
  Dialogue d = read_dlg(*t, "Bad", bytes);
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[0].trigger, "");
  EXPECT_FALSE(d.states[0].trigger_order);  // an empty text gives no order
  // The optional is present but holds an empty text: the flag bit decides presence, and the bad
  // table entry only empties the contents.
  EXPECT_EQ(d.states[0].transitions[0].trigger, "");
  EXPECT_EQ(d.states[0].transitions[0].action, "");
  // Negative indexes are empty texts without a warning.
  EXPECT_EQ(d.states[0].transitions[1].trigger, "");
  EXPECT_EQ(d.states[0].transitions[1].action, "");
  EXPECT_EQ(d.states[1].trigger, "");
  auto warning = [](int index) {
    return "WARNING: BAD has an invalid trigger/action (" + std::to_string(index) +
           "), defaulting to \"\"\n";
  };
  // Three warnings for index 0 come from the state trigger and from the trigger and action of the
  // first transition; index 9 comes from state 1. Warnings use the upper-case name, the loaded
  // line the given one.
  EXPECT_EQ(t.take_out(), warning(0) + warning(0) + warning(0) + warning(9) + "[Bad.DLG] loaded\n");
}

TEST(DlgRead, SharedRecordsCannotBlowUp) {
  // Many states listing the same record, which names one large action: a
  // small file that would unfold into a huge model.
  RawDlg dlg;
  dlg.actions = {std::string(1 << 20, 'x')};
  dlg.transitions = {{4 | 8, 0, 0, 0, 0, "", 0}};
  dlg.states = {{0, 0, 1, -1}};
  TestRun honest;
  // A single use of the large action has to stay within the budget, otherwise the refusal below
  // would prove nothing about sharing.
  EXPECT_EQ(read_dlg(*honest, "BIG", raw_dlg_bytes(dlg)).states.size(), 1u);

  // The file grows by only 16 bytes a state, to 1058268 bytes. At 32 times the size plus 1 MiB the
  // budget is about 35 million bytes, against some 629 million for 600 copies of the action.
  dlg.states.assign(600, RawDlgState{0, 0, 1, -1});
  TestRun t;
  Dialogue d = read_dlg(*t, "BIG", raw_dlg_bytes(dlg));
  EXPECT_TRUE(d.states.empty());
  EXPECT_NE(t.take_out().find("ERROR: problem loading state "), std::string::npos);
}

TEST(DlgRead, EveryUseOfASharedTransitionIsCharged) {
  // Each state lists all the transitions: 10000 of them read from 4852
  // bytes, each of them hundreds of bytes in memory.
  const std::string shared = testing::dlg_sharing_transitions(100, 100);
  // For 4852 bytes the limit is 32 * 4852 + 1048576 = 1203840, or about 120 bytes for each of the
  // 10000 transitions.
  const std::string refusal = "[SHARED.DLG] would take more than " +
                              std::to_string(32 * shared.size() + (1 << 20)) +
                              " bytes of memory for its " + std::to_string(shared.size()) +
                              " bytes: its records share their data too often\n";
  TestRun t;
  EXPECT_TRUE(read_dlg(*t, "SHARED", shared).states.empty());
  std::string out = t.take_out();
  // rfind with position 0 is a prefix check. The number of the state that exceeds the budget is
  // left open, as it depends on the in-memory size of a transition.
  EXPECT_EQ(out.rfind("ERROR: problem loading state ", 0), 0u) << out;
  EXPECT_NE(out.find(": " + refusal + "[SHARED.DLG] loaded\n"), std::string::npos) << out;
  EXPECT_TRUE(dlg_state(*t).origins.empty());

  // A few states sharing them are read.
  EXPECT_EQ(read_dlg(*t, "SHARED", testing::dlg_sharing_transitions(10, 100)).states.size(), 10u);
}

TEST(DlgRead, ContentsInflatedFarBeyondWhatWasStoredGetTheBudgetOfTheStoredBytes) {
  // 20000 states with a transition each, nothing shared: 960 KB that read
  // as they are, but not as the inflation of 1000 stored bytes.
  RawDlg dlg;
  for (int32_t i = 0; i < 20000; ++i) {
    dlg.states.push_back({1, i, 1, -1});
    dlg.transitions.push_back({1 | 8, 2, 0, 0, 0, "", 0});
  }
  const std::string bytes = raw_dlg_bytes(dlg);
  TestRun t;
  EXPECT_EQ(read_dlg(*t, "BIG", bytes).states.size(), 20000u);
  // Passing the full size as stored bytes must behave like the default 0, which means contents
  // read as stored.
  EXPECT_EQ(read_dlg(*t, "BIG", bytes, bytes.size()).states.size(), 20000u);
  t.take_out();
  // The limit now starts from 64 * 1000 = 64000 bytes instead of 960052, giving 3096576 in all,
  // about 154 bytes for each state with its transition.
  EXPECT_TRUE(read_dlg(*t, "BIG", bytes, 1000).states.empty());
  EXPECT_NE(t.take_out().find("[BIG.DLG] would take more than " +
                              std::to_string(32 * 64 * 1000 + (1 << 20)) + " bytes of memory"),
            std::string::npos);
}

TEST(ScriptText, Normalize) {
  // In the third pair the blank before the second parenthesis becomes a line feed, since what
  // follows the run does not matter. The fourth has no run after the parenthesis, so nothing is
  // inserted.
  const std::pair<const char*, const char*> cases[] = {
      {"A()  \r\nB()", "A()\nB()"},
      {"A()\n\n\t B()\r\n", "A()\nB()\n"},
      {"A() )", "A()\n)"},
      {"A(1)", "A(1)"},
      {"x \n y", "x \n y"},  // only after a closing parenthesis
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_script_text(in), out) << in;
  TestRun t;
  EXPECT_EQ(display_optional_script_text(*t, std::nullopt), "");
  EXPECT_EQ(display_optional_script_text(*t, std::string("A() ")), "A()\n");
}

// --- Writing ---------------------------------------------------------------------

Transition transition_to(TransitionTarget next) { return make_transition(std::move(next)); }

TEST(DlgWrite, Layout) {
  Dialogue d;
  d.name = "W";
  d.flags = 5;
  // State triggers A (no order), B (order 5), C (order 2), none.
  State s0 = make_state(TextStrref{100}, "x", {});
  s0.trigger = "A()  \r\n";
  State s1 = make_state(TextStrref{101}, "y", {});
  s1.trigger = "B()";
  s1.trigger_order = 5;
  State s2 = make_state(TextStrref{102}, "z", {});
  s2.trigger = "C()";
  s2.trigger_order = 2;
  Transition full = transition_to(StateTarget{"LONGERNAME", 3});
  // Bit 1 is set by hand as well as implied by the reply, so the written flags must combine the
  // two and not count the bit twice.
  full.flags = 1 | 1024;
  full.reply = TextStrref{7};
  full.journal = Journal{JournalKind::kUnsolved, TextStrref{8}};
  full.trigger = "T()";
  full.action = "Act()\r\n";
  Transition bare = transition_to(ExitTarget{});
  Transition solved = transition_to(StateTarget{"W", 0});
  solved.journal = Journal{JournalKind::kSolved, TextStrref{9}};
  s0.transitions = {full, bare};
  s2.transitions = {solved};
  State s3 = make_state(TextStrref{103}, "w", {});
  s3.transitions = {bare};
  d.states = {s0, s1, s2, s3};

  TestRun t;
  std::string b = dlg_bytes(*t, d);
  EXPECT_EQ(t.take_out(), "WARNING: [W] transition target [LONGERNAME] is cut to 8 characters\n");
  // Encoding changes the model it is given: the labels x, y, z and w are replaced by the state
  // numbers.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d.states[i].label, std::to_string(i));

  // With four states, four transitions, three state triggers, one transition trigger and one
  // action, the tables start at 116, 244, 268 and 276, and the texts at 284.
  const uint32_t transitions = 52 + 16 * 4, strig = transitions + 32 * 4, ttrig = strig + 8 * 3,
                 actions = ttrig + 8, texts = actions + 8;
  EXPECT_EQ(b.substr(0, 8), "DLG V1.0");
  const uint32_t header[] = {4, 52, 4, transitions, strig, 3, ttrig, 1, actions, 1, 5};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(get32(b, 8 + 4 * i), header[i]) << i;

  // State records: say, first transition, count, trigger index (C=0, B=1, A=2).
  const int32_t state_records[4][4] = {{100, 0, 2, 2}, {101, 2, 0, 1}, {102, 2, 1, 0}, {103, 3, 1, -1}};
  for (size_t s = 0; s < 4; ++s) {
    for (size_t f = 0; f < 4; ++f) {
      EXPECT_EQ(static_cast<int32_t>(get32(b, 52 + 16 * s + 4 * f)), state_records[s][f]) << s << f;
    }
  }
  // Transition records.
  auto tr = [&](size_t i, size_t field) { return static_cast<int32_t>(get32(b, transitions + 32 * i + field)); };
  EXPECT_EQ(tr(0, 0), 1 | 2 | 4 | 16 | 64 | 1024);
  EXPECT_EQ(tr(0, 4), 7);
  EXPECT_EQ(tr(0, 8), 8);
  EXPECT_EQ(tr(0, 12), 0);
  EXPECT_EQ(tr(0, 16), 0);
  EXPECT_EQ(b.substr(transitions + 20, 8), "LONGERNA");
  EXPECT_EQ(tr(0, 28), 3);
  EXPECT_EQ(tr(1, 0), 8);
  EXPECT_EQ(b.substr(transitions + 32 + 4, 28), std::string(28, '\0'));  // absent reply is 0
  EXPECT_EQ(tr(2, 0), 16 | 256);
  // The length argument is needed because a string built from the literal alone would stop at its
  // first NUL.
  EXPECT_EQ(b.substr(transitions + 64 + 20, 8), std::string("W\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(tr(3, 0), 8);

  // Texts: the state triggers in evaluation order, then the transition's
  // trigger and action, all normalised.
  const std::string area = "C()B()A()\nT()Act()\n";
  EXPECT_EQ(b.substr(texts), area);
  // Lengths count the normalised text: "A()  \r\n" shrinks from 7 bytes to 4, and later offsets
  // must follow from that.
  const uint32_t records[][2] = {{texts, 3}, {texts + 3, 3}, {texts + 6, 4}, {texts + 10, 3}, {texts + 13, 6}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(get32(b, strig + 8 * i), records[i][0]) << i;
    EXPECT_EQ(get32(b, strig + 8 * i + 4), records[i][1]) << i;
  }
  EXPECT_EQ(b.size(), texts + area.size());
}

TEST(DlgWrite, RoundTripKeepsFlagsAndSharesNothing) {
  TestRun t;
  t->settings().from_comments = false;
  Dialogue first = read_dlg(*t, "SAMPLE", raw_dlg_bytes(sample_raw()));
  std::string bytes = dlg_bytes(*t, first);
  // Shared records are written once per state: 2 + 1 + 2.
  EXPECT_EQ(get32(bytes, 16), 5u);
  EXPECT_EQ(get32(bytes, 52 + 32 + 4), 3u);  // state 2 starts after state 1's record
  // The first transition record is now at 52 + 16 * 3 = 100. Bit 256 comes back from the kept
  // flags, and the other three are derived from the model again.
  EXPECT_EQ(static_cast<int32_t>(get32(bytes, 52 + 16 * 3)), 1 | 16 | 64 | 256);

  Dialogue second = read_dlg(*t, "SAMPLE", bytes);
  ASSERT_EQ(second.states.size(), first.states.size());
  EXPECT_EQ(second.flags, first.flags);
  for (size_t i = 0; i < first.states.size(); ++i) {
    State expected = first.states[i];
    // Written texts are normalised.
    expected.trigger = normalize_script_text(expected.trigger);
    for (auto& tr : expected.transitions) {
      if (tr.action) tr.action = normalize_script_text(*tr.action);
    }
    EXPECT_TRUE(same_state(second.states[i], expected)) << i;
  }
  EXPECT_EQ(second.states[0].trigger, "First()\n");
  EXPECT_EQ(second.states[0].trigger_order, 1);  // still evaluated after state 2
  EXPECT_EQ(second.states[2].trigger_order, 0);
}

TEST(DlgWrite, UnresolvedContentFails) {
  struct Case {
    const char* message;
    Dialogue dialogue;
  };
  auto one = [](State s) {
    Dialogue d;
    d.name = "U";
    d.states = {std::move(s)};
    return d;
  };
  State symbolic = make_state_to(TextStrref{1}, "a", "U", "b");
  State copy = make_state(TextStrref{1}, "a", {transition_to(CopyTarget{"U", "b"})});
  State local_say = make_state(LocalString{"x", "", "x", ""}, "a", {});
  State translated_reply = make_state(TextStrref{1}, "a", {transition_to(ExitTarget{})});
  translated_reply.transitions[0].reply = TextTranslation{4};
  const Case cases[] = {
      {"emit_dlg symbolic transition", one(symbolic)},
      {"unresolved COPY_TRANS", one(copy)},
      {"tlk_ify: ls", one(local_say)},
      {"tlk_ify: ts", one(translated_reply)},
  };
  for (const Case& c : cases) {
    TestRun t;
    // dlg_bytes takes a modifiable dialogue and relabels its states, so each constant case is
    // copied first.
    Dialogue d = c.dialogue;
    try {
      dlg_bytes(*t, d);
      ADD_FAILURE() << c.message;
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), c.message);
    }
  }
}

TEST(DlgWrite, WritesAndReportsCounts) {
  TempDir dir;
  TestRun t;
  Dialogue d;
  d.name = "OUT";
  State s = make_state(TextStrref{1}, "a", {transition_to(ExitTarget{})});
  s.trigger = "X()";
  s.transitions[0].action = "Y()";
  d.states = {s, s};
  auto file = open_for_writing(*t, "out.dlg", FileFormat::kBinary);
  write_dlg(*t, d, *file);
  EXPECT_EQ(t.take_out(), "[OUT.DLG] saved\t2 states, 2 trans, 2 strig, 0 ttrig, 2 actions\n");
  std::string bytes = dir.read("out.dlg");
  EXPECT_EQ(bytes.substr(0, 8), "DLG V1.0");
  // The parts are the header, two state records, two transition records, four 8-byte text records
  // and four texts of 3 bytes, 192 bytes in all. Equal triggers and actions are stored once per
  // use.
  EXPECT_EQ(bytes.size(), 52u + 32 + 64 + 32 + 12);

  // A dialogue that cannot be encoded leaves the old file alone.
  Dialogue bad = d;
  bad.states[0].say = TextTranslation{1};
  auto again = open_for_writing(*t, "out.dlg", FileFormat::kBinary);
  EXPECT_THROW(write_dlg(*t, bad, *again), Failure);
  // The output is released before the file is read back, so the comparison also covers what
  // releasing an unwritten output does.
  again.reset();
  EXPECT_EQ(dir.read("out.dlg"), bytes);
}

TEST(DlgTiming, Labels) {
  TempDir dir;
  TestRun t;
  Dialogue d = read_dlg(*t, "SAMPLE", raw_dlg_bytes(sample_raw()));
  auto file = open_for_writing(*t, "out.dlg", FileFormat::kBinary);
  write_dlg(*t, d, *file);
  std::vector<std::string> phases;
  // Only direct children of the root are collected, so the three phases must be recorded at the
  // top level; additional phases are accepted.
  for (const auto& child : t->stats.root.children) phases.push_back(child->name);
  for (const char* label : {"unmarshal DLG", "marshal DLG", "saving files"}) {
    EXPECT_NE(std::find(phases.begin(), phases.end(), label), phases.end()) << label;
  }
}

}  // namespace
}  // namespace orvex
