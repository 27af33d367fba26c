// The failure kinds of the layers above the platform, on top of the ones the
// platform layer raises (platform/failure.h). Covered by util_test.cpp.
#pragma once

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

// Not a failure: a request to end the program with a status, raised where the
// program must end at once (option errors, an unknown file argument, the
// "Enter arguments: " re-run). Only the top level catches it.
struct ExitRequest {
  int status;
};

}  // namespace orvex
