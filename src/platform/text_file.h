// Text files. Windows ends each line of a text file with a carriage return
// and a line feed on disk where the program has a line feed alone; POSIX
// systems make no difference between text and binary files. The files meant
// for people (logs, reports, D, BAF and TRA sources) are written and read as
// text; game files are binary.
// Covered by text_file_test.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace orvex::platform {

// The file, with a stream that writes every line feed as the system's line
// break. Closing it closes the file.
std::unique_ptr<OutputFile> text_output(std::unique_ptr<OutputFile> file);

// The contents of a file read as text: on Windows every carriage return
// directly before a line feed is dropped. Nothing else changes, so a text
// read back is the text that was written (a Ctrl-Z, which some Windows
// programs take for the end of a text file, is a byte like any other here).
std::string text_input(std::string contents);

}  // namespace orvex::platform
