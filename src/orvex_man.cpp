// orvex-man: writes the manual page orvex.1 (driver/man_page.h) to the file
// named by its one argument. Run by the build, never installed.
#include <iostream>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_files.h"
#include "core/util_failure.h"
#include "driver/main.h"
#include "driver/man_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvex-man OUTPUT.1\n";
    return 2;
  }
  std::istringstream in;
  orvex::Run run(in, std::cout, std::cerr, {"orvex"}, "xterm");
  try {
    std::string page = orvex::man_page(orvex::option_table(run), orvex::usage_message());
    auto out =
        orvex::open_for_writing(run, argv[1], orvex::FileFormat::kBinary, orvex::Backup::kNo);
    out->stream() << page;
    out->close();
  } catch (const orvex::Failure& failure) {
    std::cerr << "orvex-man: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
