// Speed of the script tools on a large compiled script (40,000 blocks, and
// half of it to see the growth), beside a plain pass over the same bytes:
//   BcsToBaf   (read + print with comments, as the print job does) within 15x PlainPass;
//   BcsRewrite (read + write BCS)                                within 15x PlainPass;
//   BcsRead    (read only), for the share of the reader.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/run.h"
#include "fixtures/script_formats.h"
#include "resources/key.h"
#include "resources/load.h"
#include "scripts/bcs.h"
#include "scripts/bcs_printer.h"
#include "scripts/bcsparser.h"
#include "scripts/ids_state.h"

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
  for (auto _ : state) {
    // Words as wc -w counts them.
    size_t words = 0;
    bool in_word = false;
    for (unsigned char c : file) {
      bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
      words += !blank && !in_word;
      in_word = !blank;
    }
    benchmark::DoNotOptimize(words);
  }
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

BENCHMARK(PlainPass)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BcsRead)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BcsToBaf)->Args({20000, 1})->Args({40000, 1})->Args({40000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BcsRewrite)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
