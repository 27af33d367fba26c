// The memory a reader may build from what it reads. A file's records can
// share data: many BIFF names on one region of a KEY, many strings of a TLK
// on one text, many states of a DLG on the same transitions. A small hostile
// file would then unfold into a model of gigabytes. Every reader of the game
// formats therefore charges each piece of the model before it builds it (a
// shared piece each time it is used, as it is copied each time) and refuses
// the file once the model would pass its budget:
//
//   kModelBytesPerInputByte bytes per byte of input, plus kModelSlack.
//
// A real file builds a model of a few times its own size (the records in
// memory take more room than on disk), far below the budget.
//
// Input that was inflated from a compressed archive counts at most
// kInflationAllowance bytes per stored byte: deflate can blow a few bytes up
// into a thousand, and the budget is meant to follow what came from the disk.
// Real resources compress far less than that, so for them the budget is that
// of their uncompressed bytes.
// Covered by read_budget_test.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace orvex {

inline constexpr uint64_t kModelBytesPerInputByte = 32;
inline constexpr uint64_t kModelSlack = uint64_t{1} << 20;
inline constexpr uint64_t kInflationAllowance = 64;

class ReadBudget {
 public:
  // `what` names the input in the failure message; `stored_bytes`, when not
  // 0, is how many bytes of the disk the input was inflated from.
  ReadBudget(std::string what, uint64_t input_bytes, uint64_t stored_bytes = 0);

  // Charges `bytes` more, or `count` pieces of `each` bytes; fails (Failure)
  // when the model would pass the budget. Nothing is charged by a call that
  // fails.
  void spend(uint64_t bytes);
  void spend(uint64_t count, uint64_t each);

  uint64_t limit() const { return limit_; }
  uint64_t spent() const { return spent_; }

 private:
  [[noreturn]] void refuse() const;

  std::string what_;
  uint64_t input_bytes_;
  uint64_t limit_;
  uint64_t spent_ = 0;
};

}  // namespace orvex
