// Failures of the system: every failure is an exception carrying the text that
// the messages print. Covered by util_test.cpp.
#pragma once

#include <stdexcept>
#include <string>

namespace orvex {

// A failure with a message; the base of every failure the system raises.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// Raised by failed lookups (a resource, a table entry, an extension...).
class NotFound : public Failure {
 public:
  NotFound() : Failure("not found") {}
  explicit NotFound(const std::string& message) : Failure(message) {}
};

// A failure of the platform layer: an operating-system call that failed.
// Its text is the path followed by the system's description.
class SystemError : public Failure {
 public:
  using Failure::Failure;
};

// The parsers' syntax-error failure, raised by the positioned error report
// after it has printed the position. Error recovery catches this kind.
class SyntaxError : public Failure {
 public:
  using Failure::Failure;
};

// A block of a compressed archive that does not inflate to its stated size.
class DecompressError : public Failure {
 public:
  using Failure::Failure;
};

// Not a failure: a request to end the program with a status, raised where the
// program must end at once (option errors, an unknown file argument, the
// "Enter arguments: " re-run). Only the top level catches it.
struct ExitRequest {
  int status;
};

}  // namespace orvex
