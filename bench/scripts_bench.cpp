// Speed of the script tools on a large compiled script (40,000 blocks, and
// half of it to see the growth), beside a plain pass over the same bytes:
//   BcsToBaf   (read + print with comments, as the print job does) within 15x PlainPass;
//   BcsRewrite (read + write BCS)                                within 15x PlainPass;
//   BcsRead    (read only), for the share of the reader.
// And compiling BAF source of 5 MB (and half of it) against the full-size
// tables of tests/fixtures/ids/bg2, beside the same plain pass over the BAF:
//   BafCompile (compile, then write BCS as the BAF job does; /0: compile
//   only) within 15x BafPlainPass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/run.h"
#include "fixtures/script_formats.h"
#include "resources/key.h"
#include "resources/load.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"
#include "scripts/bcs_printer.h"
#include "scripts/bcsparser.h"
#include "scripts/ids_state.h"
#include "texts/translations.h"
#include "scripts/ids_state.h"
#include "word_count.h"

namespace {

using orvex::testing::bcs_action;
using orvex::testing::bcs_block;
using orvex::testing::bcs_object;
using orvex::testing::bcs_response;
using orvex::testing::bcs_script;
using orvex::testing::bcs_trigger;
using orvex::testing::BcsObject;

const char* const kTables[][2] = {
    {"TRIGGER",
     "IDS V1.0\n0x4089 OR(I:OrCount*)\n0x400F Global(S:Name*,S:Area*,I:Value*)\n"
     "0x4023 True()\n0x401C See(O:Object*)\n0x4051 Dead(S:Name*)\n"
     "0x4061 HasItem(S:ResRef*,O:Object*)\n0x400C Class(O:Object*,I:Class*Class)\n"},
    {"ACTION",
     "IDS V1.0\n0 NoAction()\n1 ActionOverride(O:Actor*,A:Action*)\n3 Attack(O:Target*)\n"
     "7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n15 GiveItem(S:Object*,O:Target*)\n"
     "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n31 Spell(O:Target*,I:Spell*Spell)\n"
     "31 SpellRES(S:RES*,O:Target*)\n151 DisplayString(O:Object*,I:StrRef*)\n"},
    {"OBJECT", "IDS V1.0\n0 Nothing\n1 Myself\n12 NearestEnemyOf\n18 LastSeenBy\n21 Player1\n"},
    {"EA", "IDS V1.0\n2 PC\n255 ENEMY\n"},
    {"GENERAL", "IDS V1.0\n1 HUMANOID\n"},
    {"RACE", "IDS V1.0\n1 HUMAN\n2 ELF\n"},
    {"CLASS", "IDS V1.0\n1 MAGE\n2 FIGHTER\n"},
    {"SPECIFIC", "IDS V1.0\n1 NORMAL\n"},
    {"GENDER", "IDS V1.0\n1 MALE\n"},
    {"ALIGN", "IDS V1.0\n0x11 LAWFUL_GOOD\n"},
    {"SPELL", "IDS V1.0\n2112 WIZARD_MAGIC_MISSILE\n"},
};

// Four kinds of block in turn: a plain attack; an OR of a variable and an
// item with two responses; a named creature with an override and a new
// creature (a hundred names in turn, looked up for comments and not found); a block
// with specifiers, a spell and a string reference.
std::string script_text(int blocks) {
  const std::string none = bcs_object();
  const std::string myself = bcs_object(BcsObject{.identifiers = {1}});
  const std::string nearest = bcs_object(BcsObject{.identifiers = {1, 12}});
  const std::string player1 = bcs_object(BcsObject{.identifiers = {21}});
  std::string text = "SC\n";
  for (int i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i);
    const std::string creature = std::to_string(i % 100);  // a hundred creatures
    switch (i % 4) {
      case 0:
        text += bcs_block({bcs_trigger(0x401C, 0, false, 0, 0, "", "", bcs_object({.ea = 255}))},
                          {bcs_response(100, {bcs_action(3, none, nearest, none, 0, 0, 0, 0, 0,
                                                         "", "")})});
        break;
      case 1:
        text += bcs_block(
            {bcs_trigger(0x4089, 2, false, 0, 0, "", "", none),
             bcs_trigger(0x400F, 1, false, 0, 0, "LOCALSvar" + n, "", none),
             bcs_trigger(0x4061, 0, false, 0, 0, "SW1H01", "", myself)},
            {bcs_response(50, {bcs_action(30, none, none, none, 2, 0, 0, 0, 0, "LOCALSvar" + n,
                                          "")}),
             bcs_response(50, {bcs_action(151, none, myself, none, i % 5000, 0, 0, 0, 0, "",
                                          "")})});
        break;
      case 2:
        text += bcs_block(
            {bcs_trigger(0x4051, 0, true, 0, 0, "GUARD" + creature, "", none),
             bcs_trigger(0x401C, 0, false, 0, 0, "", "", bcs_object({.name = "Guard" + creature}))},
            {bcs_response(100, {bcs_action(15, bcs_object({.name = "Guard" + creature}), player1, none,
                                           0, 0, 0, 0, 0, "POTN08", ""),
                                bcs_action(7, none, none, none, 4, 320, 240, 0, 0, "GUARD01",
                                           "")})});
        break;
      default:
        text += bcs_block(
            {bcs_trigger(0x400C, 2, false, 0, 0, "", "",
                         bcs_object({.ea = 2, .general = 1, .race = 2, .class_ = 1}))},
            {bcs_response(100, {bcs_action(31, none, nearest, none, 2112, 0, 0, 0, 0, "", ""),
                                bcs_action(0, none, none, none, 0, 0, 0, 0, 0, "", "")})});
        break;
    }
  }
  return text + "SC\n";
}

const std::string& file_of(int blocks) {
  static std::map<int, std::string> files;
  auto [it, added] = files.try_emplace(blocks);
  if (added) it->second = script_text(blocks);
  return it->second;
}

struct Context {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run{in, out, err, {"orvex"}};
  orvex::LoadedGame game;

  Context() {
    game.key = orvex::empty_key();
    game.game_directory = "bench";
    game.male.resize(5000);
    for (size_t i = 0; i < game.male.size(); ++i) game.male[i].text = "Line " + std::to_string(i);
    for (const auto& table : kTables) {
      ids_state(run).tables["bench"][table[0]] = std::make_shared<const orvex::IdsTable>(
          orvex::read_ids_table(run, table[0], table[1], true));
    }
  }
};

void PlainPass(benchmark::State& state) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(count_words(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BcsRead(benchmark::State& state) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  Context c;
  for (auto _ : state) {
    c.out.str("");
    orvex::Script script = orvex::read_bcs(c.run, file, "BIG.BCS");
    benchmark::DoNotOptimize(script.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BcsToBaf(benchmark::State& state) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  Context c;
  size_t output = 0;
  for (auto _ : state) {
    c.out.str("");
    orvex::Script script = orvex::read_bcs(c.run, file, "BIG.BCS");
    std::ostringstream baf;
    orvex::print_script_text(c.run, c.game, baf, script, state.range(1) != 0);
    output = static_cast<size_t>(baf.tellp());
    benchmark::DoNotOptimize(output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["BAF_bytes"] = static_cast<double>(output);
}

void BcsRewrite(benchmark::State& state) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  Context c;
  for (auto _ : state) {
    c.out.str("");
    orvex::Script script = orvex::read_bcs(c.run, file, "BIG.BCS");
    std::string bcs;
    orvex::write_bcs(c.game, bcs, script);
    benchmark::DoNotOptimize(bcs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["BCS_bytes"] = static_cast<double>(file.size());
}

}  // namespace

// --- Compiling BAF ---------------------------------------------------------------

// Eight kinds of block in turn, each with comments: an OR of variables and an
// item; specifiers by name and by number; object functions two and three
// deep; a script name with an override and a new creature; texts that exist
// in the string table and new ones (a hundred of each in turn, so the new
// ones are queued once and then found in the queue); a class and a spell by
// name; a point; negated triggers and several responses.
std::string baf_text(size_t bytes) {
  std::string text = "/* A generated script. */\n";
  for (size_t i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    const std::string k = std::to_string(i % 100);
    switch (i % 8) {
      case 0:
        text += "IF\n  OR(2)\n    Global(\"var" + n + "\",\"LOCALS\"," + k +
                ")\n    HasItem(\"SW1H01\",Myself)  // the sword\n  See([ENEMY])\nTHEN\n"
                "  RESPONSE #100\n    SetGlobal(\"var" + n + "\",\"LOCALS\",2)\n"
                "    Attack(NearestEnemyOf(Myself))\nEND\n\n";
        break;
      case 1:
        text += "IF\n  See([PC.HUMANOID.ELF.FIGHTER])\n  !Class(LastSeenBy(Myself),MAGE_ALL)\nTHEN\n"
                "  RESPONSE #60\n    Spell(LastSeenBy(Myself),WIZARD_MAGIC_MISSILE)\n"
                "  RESPONSE #40\n    RunAwayFrom(LastSeenBy(Myself),90)\nEND\n\n";
        break;
      case 2:
        text += "IF\n  See(\"Guard" + k + "\")  // a guard\n  !Dead(\"GUARD" + k +
                "\")\nTHEN\n  RESPONSE #100\n    ActionOverride(\"Guard" + k +
                "\",GiveItem(\"POTN08\",Player1))\n    CreateCreature(\"GUARD01\",[320.240],4)\n"
                "END\n\n";
        break;
      case 3:
        text += "IF\n  See([2.1.2.2.0.0.0x11])\nTHEN\n  RESPONSE #100\n"
                "    DisplayStringHead(Myself,~Line " + k + "~)\n"
                "    DisplayString(Myself,~A new line " + k + "~ [SND" + k + "])\nEND\n\n";
        break;
      case 4:
        text += "IF\n  HPPercentLT(Myself,50)\n  See(NearestEnemyOf(LastSeenBy(Player1)))\nTHEN\n"
                "  RESPONSE #100\n    MoveToPoint([" + n + ".250])\n    Wait(3)\nEND\n\n";
        break;
      case 5:
        text += "/* Block " + n + " /* nested */ */\nIF\n  Global(\"chapter\",\"GLOBAL\",3)\n"
                "  !See([EVILCUTOFF.0.0.0.0.0.LAWFUL_EVIL])\nTHEN\n  RESPONSE #100\n"
                "    ActionOverride(Player1,DisplayStringHead(Myself," + k + "))\n"
                "    SetGlobal(\"chapter\",\"GLOBAL\",4)\nEND\n\n";
        break;
      case 6:
        text += "IF\n  True()\nTHEN\n  RESPONSE #50\n    CreateItem(\"RING95\",1,0,3)\n"
                "    DestroyItem(\"MISC99\")\n  RESPONSE #50\n    NoAction()\nEND\n\n";
        break;
      default:
        text += "IF\n  See(Player2)\n  Class(Player2,THIEF_ALL)\nTHEN\n  RESPONSE #100\n"
                "    Attack(Player2)\n    Dialogue(Player2)\nEND\n\n";
        break;
    }
  }
  return text;
}

const std::string& baf_of(int64_t kilobytes) {
  static std::map<int64_t, std::string> files;
  auto [it, added] = files.try_emplace(kilobytes);
  if (added) it->second = baf_text(static_cast<size_t>(kilobytes) * 1024);
  return it->second;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game with the full-size tables of tests/fixtures/ids/bg2, a SPELL table
// of a thousand entries and a string table of 5,000 entries ("Line N"), the
// target of string resolution.
struct BafContext {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run{in, out, err, {"orvex"}};
  orvex::LoadedGame game;

  BafContext() {
    game.key = orvex::empty_key();
    game.game_directory = "bench-baf";
    game.male.resize(5000);
    for (size_t i = 0; i < game.male.size(); ++i) game.male[i].text = "Line " + std::to_string(i);
    game.text_index = orvex::build_text_index(game.male);
    auto& cache = orvex::ids_state(run).tables["bench-baf"];
    const auto tables = std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/fixtures/ids/bg2";
    for (const auto& entry : std::filesystem::directory_iterator(tables)) {
      const std::string name = entry.path().stem().string();
      auto table = std::make_shared<const orvex::IdsTable>(
          orvex::read_ids_table(run, name, read_file(entry.path()), true));
      cache[name] = table;
      // Argument tables as the prototypes spell them.
      std::string capitalised = name.substr(0, 1);
      for (size_t i = 1; i < name.size(); ++i) capitalised += static_cast<char>(name[i] | 0x20);
      cache[capitalised] = table;
    }
    std::string spells = "IDS V1.0\n2112 WIZARD_MAGIC_MISSILE\n";
    for (int i = 0; i < 1000; ++i) {
      spells += std::to_string(1000 + i) + " SPELL_NUMBER_" + std::to_string(i) + "\n";
    }
    cache["SPELL"] = cache["Spell"] = std::make_shared<const orvex::IdsTable>(
        orvex::read_ids_table(run, "SPELL", spells, true));
    orvex::set_next_free_strref(run, static_cast<int32_t>(game.male.size()));
    orvex::set_resolution_target(run, &game);
  }
};

void BafPlainPass(benchmark::State& state) {
  const std::string& file = baf_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_words(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BafCompile(benchmark::State& state) {
  const std::string& file = baf_of(state.range(0));
  const bool write = state.range(1) != 0;
  BafContext c;
  size_t blocks = 0;
  // The job writes 64 KB pieces to a file; one buffer reused here keeps the
  // figures free of the page faults of a fresh 15 MB string every time.
  std::string bcs;
  // Each script is freed two rounds later, so that the allocator reuses its
  // memory instead of handing it back to the system and faulting it in
  // again every round (which made the figures jump by a third).
  orvex::Script scripts[2];
  size_t round = 0;
  for (auto _ : state) {
    c.out.str("");
    orvex::Script& script = scripts[round++ % 2];
    script = orvex::compile_baf(c.run, c.game, file, "BIG.BAF");
    if (write) {
      bcs.clear();
      orvex::write_bcs(c.game, bcs, script);
      benchmark::DoNotOptimize(bcs.data());
    }
    blocks = script.size();
    benchmark::DoNotOptimize(script.data());
  }
  if (c.out.str().find("ERROR") != std::string::npos) state.SkipWithError("the script does not compile");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["blocks"] = static_cast<double>(blocks);
}

BENCHMARK(PlainPass)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BcsRead)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BcsToBaf)->Args({20000, 1})->Args({40000, 1})->Args({40000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BcsRewrite)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BafPlainPass)->Arg(2560)->Arg(5120)->Unit(benchmark::kMillisecond);
BENCHMARK(BafCompile)
    ->Args({2560, 1})
    ->Args({5120, 1})
    ->Args({2560, 0})
    ->Args({5120, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
