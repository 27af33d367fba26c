// Failures of the system: every failure is an exception carrying the text that
// the messages print. The platform layer raises the first ones; the layers
// above add their own kinds in core/util_failure.h.
#pragma once

#include <stdexcept>
#include <string>

namespace orvex {

// A failure with a message; the base of every failure the system raises.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system call that failed. Its text is the path followed by the
// system's description.
class SystemError : public Failure {
 public:
  using Failure::Failure;
};

// A block of a compressed archive that does not inflate to its stated size.
class DecompressError : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace orvex
