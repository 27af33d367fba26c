/*
 * Builds the text of one large TP2 in memory, header first and then one action per loop step, and
 * returns it without touching the disk. The action's index alone decides its kind, its component
 * and the file names in it, while a local random sequence supplies the varying numbers. The text
 * mode changes the header, COMPILE and STRING_SET; the other actions read the same in both modes.
 */
#include "tp2_mod.h"

#include <cstdint>

#include "d_mod.h"

namespace orvex::bench {

std::string megamod_tp2(int actions, const std::string& folder, Tp2ModTexts texts) {
  const bool translated = texts == Tp2ModTexts::kTranslated;
  // Starts afresh at each call, so no number drawn here depends on an earlier call.
  uint32_t seed = 5;
  auto number = [&seed] { return std::to_string(next_random(seed, 5000)); };
  const std::string& f = folder;
  std::string file = "BACKUP ~" + f + "/backup~\nAUTHOR ~bench@example.com~\n";
  if (translated) {
    file += "ALWAYS\n  PRINT ~Starting~\nEND\nLANGUAGE ~English~ ~english~ ~" + f +
            "/english.tra~\n";
  }
  for (int a = 0; a < actions; ++a) {
    // Action 0 opens Component 0, so no action precedes the first BEGIN. As 50 is not a multiple
    // of 8, components start on different kinds: action 50 opens Component 1 with case 2.
    if (a % 50 == 0) file += "\nBEGIN ~Component " + std::to_string(a / 50) + "~\n";
    const std::string n = std::to_string(a);
    switch (a % 8) {
      case 0:
      case 1:
        file += "  COPY_EXISTING ~sw1h" + n + ".itm~ ~override~\n"
                "    SAY NAME1 ~Sword number " + n + "~\n"
                "    READ_LONG 0x34 ~price~\n"
                "    WRITE_LONG 0x34 ~%price%~ * 2 + " + number() + "\n"
                "    WRITE_SHORT 0x60 (~%level%~ + 1) * 3 = 6 ? 1 : 0\n"
                "    IF_EVAL ~%price%~ > " + number() + " AND NOT ~%skip%~\n";
        break;
      case 2:
        file += "  COPY + ~" + f + "/cre/c" + n + ".cre~ ~override~\n"
                "    SET ~count~ = ~%count%~ + 1\n"
                "    WHILE ~%count%~ < 4 BEGIN\n"
                "      WRITE_BYTE 0x234 + ~%count%~ 0\n"
                "      SET ~count~ = ~%count%~ + 1\n"
                "    END\n";
        break;
      case 3:
        file += "  ACTION_IF FILE_EXISTS ~" + f + "/f" + n + "~ AND NOT FILE_SIZE ~" + f +
                "/g~ 0 THEN BEGIN\n"
                "    PRINT ~Found " + n + "~\n"
                "  END ELSE BEGIN\n"
                "    FAIL ~Missing " + n + "~\n"
                "  END\n";
        break;
      case 4:
        file += "  COMPILE ~" + f + "/d/d" + n + ".d~ ~" + f + "/baf/b" + n + ".baf~";
        // The %s goes into the TP2 as it stands; nothing here fills it in.
        file += translated ? " USING ~" + f + "/%s/x.tra~\n" : std::string("\n");
        break;
      case 5:
        file += "  APPEND ~kitlist.2da~ ~" + n + " KIT" + n + " 1 2 3~ UNLESS ~KIT" + n + "~\n";
        break;
      case 6:
        // A translated text is referred to by the action's own index, so action 14 uses @14 and
        // the numbers used run 6, 14, 22 and so on.
        file += "  STRING_SET ~" + number() + "~ " + (translated ? "@" + n : "~New text " + n + "~") +
                "\n";
        break;
      default:
        file += "  EXTEND_BOTTOM ~ar" + n + ".bcs~ ~" + f + "/area.baf~\n"
                "    REPLACE_TEXTUALLY ~NUMBER~ ~%number%~\n";
        break;
    }
  }
  return file;
}

}  // namespace orvex::bench
