// The grammar of compiled scripts (line breaks carry no meaning):
//   file     = SC block* SC | nothing
//   block    = CR CO trigger* CO RS response* RS CR
//   trigger  = TR id int1 [negated int2 int3 str1 str2] object TR
//   response = RE weight action* RE
//   action   = AC id actor obj2 obj3 int1 x y int2 [int3] [str1] [str2] AC
//   object   = OB number* ["[" x1 "." y1 "." x2 "." y2 "]"] name number* OB
// An object's first run has 12 numbers (ea general race class specific
// gender alignment identifier1..5) or 13 (ea general race subrace specific
// gender alignment class identifier1..5, then tail1 tail2 from the second
// run); any other count is "OB list has %d entries". A missing int3 is
// reported ("non-optional ACTION parameter omitted, defaulting to 0") and read
// as 0; missing strings are the names of obj2 and obj3. Other errors are
// "syntax error". The layout of bcs.h is what this reads.
// Covered by bcs_test.cpp.
#pragma once

#include <string>

#include "scripts/bcs.h"

namespace orvex {

// Reads BCS text held in memory (the raw bytes of a file or a resource):
// "[name] parsed" on success; on a failure its position, then
// "ERROR: parsing [name]: ..." and the failure passes on.
Script read_bcs(Run& run, std::string text, const std::string& file_name);

}  // namespace orvex
