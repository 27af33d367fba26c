/*
 * Runs the resource name check over a table of names and compares the exact failure text of each.
 * A helper turns the thrown failure into a string, so accepted and refused names share one table
 * and one comparison. The message wording is thus pinned here, and a change to it in the check
 * must be repeated in the table.
 */
#include "resources/resource_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/util_failure.h"

namespace orvex {
namespace {

// Only a Failure is caught; another exception type escapes and fails the test.
std::string failure_of(const std::string& name) {
  try {
    check_resource_file_name(name);
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(ResourceNames, NamesThatAreNoPlainFileNameAreRefused) {
  const std::string outside =
      "a resource name may not contain \"/\", \"\\\" or \":\", nor be \".\" or \"..\"";
  // This prefix and the next two end at the open bracket; each case appends the name as reported
  // and the closing one.
  const std::string control = "a resource name may not contain a control character (";
  const std::string refused =
      "a resource name may not contain a character Windows refuses in names (";
  const std::string device = "a resource name may not be a device name of Windows (";
  struct Case {
    std::string name;
    std::string failure;  // empty: accepted
  };
  // Names with a NUL pass their length, since a plain literal would end there. COM10, COM0 and "
  // CON" are near misses: two digits, a digit below 1, and a leading blank, which is not stripped.
  const Case cases[] = {
      {"SW1H01.ITM", ""},
      {"MY.LONG..BCS", ""},
      {"CONSOLE.DLG", ""},
      {"COM10", ""},
      {"COM0", ""},
      {"LPT\xB9X", ""},
      {"caf\xE9\x80.dlg", ""},  // ISO 8859-1 and code page letters
      {" CON", ""},
      {"", outside},
      {"..", outside},
      {"a/b", outside},
      {"C:X", outside},
      {std::string("potn08.itm\0", 11), control + "potn08.itm\\x00)"},
      {std::string("a\0b.DLG", 7), control + "a\\x00b.DLG)"},
      {"a\nb", control + "a\\x0Ab)"},
      {"tab\t.BCS", control + "tab\\x09.BCS)"},
      {"esc\x1b[2J", control + "esc\\x1B[2J)"},
      {"del\x7f", control + "del\\x7F)"},
      {"a*.itm", refused + "a*.itm)"},
      {"what?", refused + "what?)"},
      {"<x>", refused + "<x>)"},
      {"a|b", refused + "a|b)"},
      {"say\"hi\"", refused + "say\"hi\")"},
      {"CON", device + "CON)"},
      {"nul.x", device + "nul.x)"},
      {"Aux.ITM", device + "Aux.ITM)"},
      {"LPT9", device + "LPT9)"},
      {"CONIN$", device + "CONIN$)"},
      {"conout$.dlg", device + "conout$.dlg)"},
      {"CON ", device + "CON )"},
      {"AUX .X", device + "AUX .X)"},
      {"NUL..TXT", device + "NUL..TXT)"},
      {"PRN. .BCS", device + "PRN. .BCS)"},
      {"COM\xB9", device + "COM\xB9)"},
      {"com\xB2.itm", device + "com\xB2.itm)"},
      {"LPT\xB3", device + "LPT\xB3)"},
      {"COM\xC2\xB9.DLG", device + "COM\xC2\xB9.DLG)"},
      {"lpt\xC2\xB2", device + "lpt\xC2\xB2)"},
      {"LPT\xC2\xB3 .X", device + "LPT\xC2\xB3 .X)"},
  };
  for (const auto& [name, failure] : cases) {
    // Prints the name escaped, so control bytes stay readable in a failed case.
    EXPECT_EQ(failure_of(name), failure) << ::testing::PrintToString(name);
  }
}

}  // namespace
}  // namespace orvex
