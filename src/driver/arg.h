// The command-line parser: a table of options, a handler for the other
// arguments, and a usage listing that pauses every few lines unless the
// terminal is an xterm. Covered by arg_test.cpp.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/run.h"
#include "core/util_failure.h"

namespace orvex::arg {

// Raised by an action or the anonymous-argument handler for a bad argument;
// the parser prints its message.
class Bad : public Failure {
 public:
  using Failure::Failure;
};

struct Unit { std::function<void()> action; };
struct SetFlag { bool* flag; };
struct ClearFlag { bool* flag; };
struct String { std::function<void(const std::string&)> action; };
struct Integer { std::function<void(int)> action; };
struct Float { std::function<void(double)> action; };
struct Rest { std::function<void(const std::string&)> action; };
using Action = std::variant<Unit, SetFlag, ClearFlag, String, Integer, Float, Rest>;

struct Option {
  std::string key;  // the exact argument that selects it
  Action action;
  std::string help;  // printed after the key in the listing
};

using AnonymousHandler = std::function<void(const std::string&)>;

// Parses every argument after argument 0 of run.arguments, calling the
// actions in command-line order. On an error prints the message and the
// listing to standard error and ends the program (ExitRequest): status 0 for
// -help and --help, 2 otherwise.
void parse(Run& run, const std::vector<Option>& options, const AnonymousHandler& anonymous,
           const std::string& usage_message);

// Prints the usage message and every option to standard error, pausing for
// Enter before every 11th entry unless TERM is "xterm".
void usage(Run& run, const std::vector<Option>& options, const std::string& usage_message);

}  // namespace orvex::arg
