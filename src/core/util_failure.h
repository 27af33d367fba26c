// The failure kinds of the layers above the platform, on top of the ones the
// platform layer raises (platform/failure.h).
#pragma once

#include <exception>
#include <new>
#include <string>

#include "platform/failure.h"

namespace orvex {

// Raised by failed lookups (a resource, a table entry, an extension...).
class NotFound : public Failure {
 public:
  NotFound() : Failure("not found") {}
  explicit NotFound(const std::string& message) : Failure(message) {}
};

// The parsers' syntax-error failure, raised by the positioned error report
// after it has printed the position. Error recovery catches this kind.
class SyntaxError : public Failure {
 public:
  using Failure::Failure;
};

// The text a message shows for a failure: its message, or "out of memory"
// for an allocation that failed (whose own text names a type, not a cause).
inline std::string failure_text(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  return failure.what();
}

// Not a failure: a request to end the program with a status, raised where the
// program must end at once (option errors, an unknown file argument, the
// "Enter arguments: " re-run). Only the top level catches it.
struct ExitRequest {
  int status;
};

}  // namespace orvex
