// Fuzzes game loading and the resource lookup: the input is a packed game
// directory (game_pack.h). The game is loaded from it, and every resource of
// its KEY is looked up with and without the search directories and copied
// from its archive; the BIFF text search runs over it. Loading may fail only
// with a reported failure; a lookup may fail, but a resource read from its
// archive is the same whether it is extracted or copied.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "game_pack.h"
#include "resources/key.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "resources/tlk.h"

namespace {

// Enough lookups to reach every path without making one input slow; larger
// entries are skipped (a few bytes of BIFC may stand for a gigabyte).
constexpr size_t kMaxLookups = 64;
constexpr int64_t kMaxEntrySize = int64_t{4} << 20;

bool small_enough(orvex::Run& run, orvex::LoadedGame& game, const orvex::ResourceEntry& entry) {
  try {
    orvex::BiffLocation location =
        orvex::biff_location(game.key, entry.name, orvex::ext_of_code(entry.type));
    orvex::OpenBiff& biff = orvex::get_biff(run, game, location.archive_path);
    if (entry.type == 1003) {
      size_t index = static_cast<size_t>(location.tileset_index - 1);
      if (index >= biff.tilesets.size()) return true;
      return biff.tilesets[index].tile_count * biff.tilesets[index].tile_size <= kMaxEntrySize;
    }
    size_t index = static_cast<size_t>(location.file_index);
    return index >= biff.files.size() || biff.files[index].size <= kMaxEntrySize;
  } catch (const orvex::Failure&) {
    return true;  // the lookup fails the same way
  }
}

// A name the lookup reads as a path of its own (rooted, with a drive, or
// relative to "." or ".."): it would read a file outside the game.
bool is_path(const std::string& name) {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (name.empty()) return false;
  if (slash(name[0]) || (name.size() >= 2 && name[1] == ':')) return true;
  if (name.size() >= 2 && name[0] == '.' && slash(name[1])) return true;
  return name.size() >= 3 && name[0] == '.' && name[1] == '.' && slash(name[2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orvex-fuzz-game-" + std::to_string(::getpid()));
  orvex::fuzzing::write_game(root, orvex::fuzzing::unpack_game(data, size));

  std::istringstream in;
  std::ostringstream out, err;
  {
    orvex::Run run(in, out, err, {"orvex"});
    orvex::load_state(run).game_directory_candidates = {root.string()};
    try {
      orvex::LoadedGame game = orvex::load_game(run);
      size_t done = 0;
      for (const orvex::ResourceEntry& entry : game.key.resources) {
        if (done++ == kMaxLookups) break;
        if (is_path(entry.name) || !small_enough(run, game, entry)) continue;
        const std::string extension = orvex::ext_of_code(entry.type);
        for (bool search : {true, false}) {
          try {
            orvex::load_resource(run, game, search, entry.name, extension);
          } catch (const orvex::Failure&) {
          }
        }
        std::string extracted;
        bool extracted_ok = false;
        try {
          extracted = orvex::load_resource(run, game, false, entry.name, extension).contents;
          extracted_ok = true;
        } catch (const orvex::Failure&) {
        }
        std::ostringstream copy;
        bool copied_ok = false;
        try {
          orvex::copy_resource_to(run, game, entry.name, extension, copy);
          copied_ok = true;
        } catch (const orvex::Failure&) {
        }
        // Only encoded tables are decoded on the way, and a KEY entry found
        // only upper-cased leads both to the same archive entry.
        const bool decoded = extension == "IDS" || extension == "2DA";
        if (extracted_ok && copied_ok && !decoded && copy.str() != extracted) std::abort();
      }
      std::ostringstream found;
      try {
        orvex::biff_search(run, game, found, {"ITM", "DLG"}, {"a.b"});
      } catch (const orvex::Failure&) {
      }
      for (int32_t strref : {-1, 0, 1, 1000000}) {
        orvex::display_text(game.male, strref);
        orvex::display_text_optional(game.female_table(), strref);
      }
    } catch (const orvex::Failure&) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
