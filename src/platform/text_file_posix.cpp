// Text files on POSIX systems are binary files.
#include "platform/text_file.h"

namespace orvex::platform {

std::unique_ptr<OutputFile> text_output(std::unique_ptr<OutputFile> file) { return file; }

std::string text_input(std::string contents) { return contents; }

}  // namespace orvex::platform
