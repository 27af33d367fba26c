// Fuzzes the compiled-script reader, then prints what it read as source with
// comments on (in a game without and one with SUBRACE.IDS) and writes it
// back as BCS. A read may fail only with a reported failure; printing may
// fail only with NotFound or a reported failure; the parsing contexts are
// balanced afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "resources/key.h"
#include "resources/load.h"
#include "scripts/bcs.h"
#include "scripts/bcs_printer.h"
#include "scripts/bcsparser.h"
#include "scripts/ids_state.h"

namespace {

struct Table {
  const char* name;
  const char* text;
};

// Small tables with duplicate numbers, scope-and-name entries, strref,
// point and Action arguments, an argument table that is missing, and
// entries for the comments.
const Table kTables[] = {
    {"TRIGGER",
     "IDS V1.0\n0x4089 OR(I:OrCount*)\n0x400F Global(S:Name*,S:Area*,I:Value*)\n"
     "0x4023 True()\n0x401C See(O:Object*)\n0x4051 Dead(S:Name*)\n"
     "0x4061 HasItem(S:ResRef*,O:Object*)\n0x30 NoString()\n0x30 WithString(S:Name*)\n"
     "1 Two(S:A*,S:B*,I:X*Missing)\n"},
    {"ACTION",
     "IDS V1.0\n0 NoAction()\n1 ActionOverride(O:Actor*,A:Action*)\n2 AddWayPoint(P:P*)\n"
     "3 Attack(O:Target*)\n7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
     "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n31 Spell(O:Target*,I:Spell*Spell)\n"
     "31 SpellRES(S:RES*,O:Target*)\n151 DisplayString(O:Object*,I:StrRef*)\n"
     "200 Three(O:A*,O:B*,O:C*)\n321 MarkSpellAndObject(S:Spells*,O:Object*,I:Flags*)\n"},
    {"OBJECT", "IDS V1.0\n0 Nothing\n1 Myself\n12 NearestEnemyOf\n18 LastSeenBy\n"},
    {"EA", "IDS V1.0\n2 PC\n255 ENEMY\n"},
    {"GENERAL", "IDS V1.0\n1 HUMANOID\n"},
    {"RACE", "IDS V1.0\n2 ELF\n"},
    {"SUBRACE", "IDS V1.0\n1 DROW\n"},
    {"CLASS", "IDS V1.0\n1 MAGE\n"},
    {"SPECIFIC", "IDS V1.0\n1 NORMAL\n"},
    {"GENDER", "IDS V1.0\n1 MALE\n"},
    {"ALIGN", "IDS V1.0\n0x11 LAWFUL_GOOD\n"},
    {"ALIGNMNT", "IDS V1.0\n0x11 LAWFUL_GOOD\n"},
    {"SPELL", "IDS V1.0\n2112 WIZARD_MAGIC_MISSILE\n"},
};

orvex::LoadedGame game(bool has_subrace) {
  orvex::LoadedGame g;
  g.key = orvex::empty_key();
  g.game_directory = has_subrace ? "fuzz-subrace" : "fuzz";
  g.has_subrace = has_subrace;
  g.male.resize(3);
  g.male[1].text = "One";
  g.male[2].text = "Two\r\nlines";
  return g;
}

// The tables go straight into the run's cache, so no file is read for them.
void add_tables(orvex::Run& run, const orvex::LoadedGame& g) {
  for (const Table& table : kTables) {
    bool prototypes = !g.has_subrace || std::string(table.name) == "ACTION" ||
                      std::string(table.name) == "TRIGGER";
    ids_state(run).tables[g.game_directory][table.name] = std::make_shared<const orvex::IdsTable>(
        orvex::read_ids_table(run, table.name, table.text, prototypes));
  }
}

void check_balanced(const orvex::Run& run) {
  if (!run.util.contexts.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run(in, out, err, {"orvex"});
  orvex::Script script;
  try {
    script = orvex::read_bcs(run, std::string(reinterpret_cast<const char*>(data), size), "FUZZ");
  } catch (const orvex::Failure&) {
    check_balanced(run);
    return 0;
  }
  check_balanced(run);
  for (bool has_subrace : {false, true}) {
    orvex::LoadedGame g = game(has_subrace);
    add_tables(run, g);
    std::string text;
    try {
      orvex::print_script_text(run, g, text, script, true);
    } catch (const orvex::Failure&) {
    }
    check_balanced(run);
    std::string bcs;
    orvex::write_bcs(g, bcs, script);
  }
  return 0;
}
