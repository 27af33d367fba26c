// Fuzzes the DLG reader, then prints what it read as D (plain, and with a
// TRA stream in text mode) and encodes it again. Reading must never fail,
// and a dialogue read from a file always encodes and prints, unless a name,
// trigger or action holds both a tilde and a double quote, which no D
// string can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_failure.h"
#include "dialogues/dc_emit.h"
#include "dialogues/dlg.h"
#include "resources/tlk.h"

namespace {

// write_dlg needs a file; this one keeps the bytes in memory.
class MemoryFile : public orvex::platform::OutputFile {
 public:
  MemoryFile() : OutputFile("memory.dlg") {}
  std::ostream& stream() override { return stream_; }
  void close() override {}
  void sync() override {}

 private:
  std::ostringstream stream_;
};

// The emitter's own output is fuzzed here, so actions come back as they are
// (normalised) rather than through the script compiler, which needs a game
// and is fuzzed by baf_fuzz.
std::string as_written(orvex::Run& run, const std::string& action, const orvex::TextPrinter&) {
  return orvex::display_script_text(run, action);
}

orvex::StringTable table() {
  orvex::StringTable t(4);
  t[1].text = "One";
  t[2].text = "Two ~with~ tildes";
  t[2].sound = "SND";
  t[3].text = "Three\nlines";
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run(in, out, err, {"orvex"});
  const orvex::StringTable male = table();
  const std::string contents(reinterpret_cast<const char*>(data), size);

  orvex::Dialogue dialogue = orvex::read_dlg(run, "FUZZ", contents);

  std::ostringstream d, tra;
  try {
    orvex::emit_d(run, dialogue, "FUZZ.D", male, &male, d, nullptr, std::nullopt,
                  as_written);
    run.settings().text_with_refs = true;
    orvex::emit_d(run, dialogue, "FUZZ.D", male, nullptr, d, &tra, std::nullopt, as_written);
  } catch (const orvex::Failure& failure) {
    if (std::string(failure.what()).find("which no D string can hold") == std::string::npos) {
      std::abort();
    }
  }

  MemoryFile file;
  orvex::write_dlg(run, dialogue, file);
  return 0;
}
