// Feeds arbitrary bytes to the KEY reader; whatever it accepts must write
// back into a KEY that reads the same.
#include <cstdint>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "resources/key.h"

namespace {

// The size checks come first because both loops index `b` with counts taken from `a`; with fewer
// entries in `b` they would read past its end. Entries are compared by position, so the same
// entries in another order count as a difference.
bool same_entries(const orvex::Key& a, const orvex::Key& b) {
  if (a.biffs.size() != b.biffs.size() || a.resources.size() != b.resources.size()) return false;
  for (size_t i = 0; i < a.biffs.size(); ++i) {
    if (a.biffs[i].file_name != b.biffs[i].file_name || a.biffs[i].length != b.biffs[i].length ||
        a.biffs[i].locations != b.biffs[i].locations) {
      return false;
    }
  }
  for (size_t i = 0; i < a.resources.size(); ++i) {
    const auto& x = a.resources[i];
    const auto& y = b.resources[i];
    if (x.name != y.name || x.type != y.type || x.file_index != y.file_index ||
        x.tileset_index != y.tileset_index || x.biff_index != y.biff_index) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  std::string contents(reinterpret_cast<const char*>(data), size);
  orvex::Key key;
  try {
    key = orvex::read_key(run, "fuzz.key", contents);
  } catch (const orvex::Failure&) {
    return 0;
  }

  // The listings are written to a stream that is never looked at. These calls only have to get
  // through any key the reader accepted.
  std::ostringstream listing;
  orvex::list_biffs(key, listing);
  orvex::list_files(key, listing);
  std::vector<std::string> all_biffs;
  for (const auto& biff : key.biffs) all_biffs.push_back(orvex::platform::upper(biff.file_name));
  orvex::list_biff_contents(key, listing, all_biffs);
  for (const auto& entry : key.resources) {
    // A failed lookup is an accepted outcome, and catching it inside the loop lets the remaining
    // entries be tried too.
    try {
      orvex::biff_location(key, entry.name, orvex::ext_of_code(entry.type));
    } catch (const orvex::Failure&) {
    }
  }

  std::string written;
  try {
    written = orvex::key_bytes(key);
  } catch (const orvex::Failure&) {
    return 0;  // a name too long to store again
  }
  // This read stands outside any try block: bytes that `key_bytes` has just produced must be
  // accepted, so a failure here escapes and ends the run as a finding.
  orvex::Key again = orvex::read_key(run, "again.key", written);
  if (!same_entries(key, again)) __builtin_trap();
  return 0;
}
