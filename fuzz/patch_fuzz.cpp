// Fuzz target of the patch engine: the input is a list of patches in TP2
// source, a NUL byte, then the contents to patch. The patches (of a COPY
// parsed from that source) run over the contents against an empty game,
// both passes, on small limits: every run ends with patched contents within
// the limit or a reported failure, never a crash, a hang or runaway memory.
// REPLACE_BCS_BLOCK reads only the target's own three scripts, whatever file
// names the input gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/run.h"

#include "core/util_failure.h"
#include "core/util_parsing.h"
#include "installer/patch.h"
#include "installer/tp.h"
#include "installer/var.h"
#include "resources/load.h"
#include "texts/translations.h"

namespace {

using namespace orvex::tp2;

// The scripts REPLACE_BCS_BLOCK may read, written once per process.
const std::vector<std::string>& scripts() {
  static const std::vector<std::string> paths = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvex_patch_fuzz";
    std::filesystem::create_directories(dir);
    const char* texts[] = {"SC\nCR\nCO\nSC\n", "SC\nCR\nX\\0\\\nSC\n", "SC\nSC\n"};
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
      std::string path = (dir / ("s" + std::to_string(i) + ".bcs")).string();
      std::ofstream(path, std::ios::binary) << texts[i];
      made.push_back(path);
    }
    return made;
  }();
  return paths;
}

// Points every REPLACE_BCS_BLOCK at the target's scripts.
void confine(std::vector<Patch>& patches) {
  for (Patch& p : patches) {
    if (auto* block = std::get_if<patch::ReplaceBcsBlock>(&p.kind)) {
      block->old_file = scripts()[block->old_file.size() % 3];
      block->new_file = scripts()[block->new_file.size() % 3];
    }
    if (auto* loop = std::get_if<patch::While>(&p.kind)) confine(loop->body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  if (nul == std::string::npos) return 0;
  const std::string source = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~in~ ~out~ " + input.substr(0, nul);
  std::string contents = input.substr(nul + 1);

  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  orvex::set_variable(run, "x", "5");
  orvex::set_variable(run, "big", "2147483647");

  Tp2File file;
  try {
    file = orvex::parse_text(run, "fuzz.tp2", source, "parsing .tp2 files",
                             [&](orvex::LexBuffer& buffer) {
                               return orvex::parse_tp2_file(run, buffer);
                             });
  } catch (const orvex::Failure&) {
    return 0;
  }
  if (file.components.empty() || file.components[0].actions.empty()) return 0;
  auto* copy = std::get_if<CopySpec>(&file.components[0].actions[0].kind);
  if (copy == nullptr) return 0;
  confine(copy->patches);

  orvex::LoadedGame game = orvex::empty_game(run);
  orvex::set_next_free_strref(run, static_cast<int32_t>(game.male.size()));
  const orvex::PatchLimits limits{size_t{1} << 20, 100'000, uint64_t{64} << 20};
  const size_t limit = std::max(limits.max_contents, contents.size());
  try {
    orvex::apply_patches(run, game, contents, copy->patches, limits);
  } catch (const std::exception&) {
    return 0;
  }
  if (contents.size() > limit) std::abort();
  return 0;
}
