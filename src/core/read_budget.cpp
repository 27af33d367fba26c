// The model budget of the readers. Covered by read_budget_test.cpp.
#include "core/read_budget.h"

#include <algorithm>
#include <limits>

#include "core/util_log.h"

namespace orvex {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The overflow is tested by division, before the product could wrap; a result that does not fit
// becomes kMax, which the callers read as "too large". The test for b keeps the division off zero.
uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

}  // namespace

ReadBudget::ReadBudget(std::string what, uint64_t input_bytes, uint64_t stored_bytes)
    : what_(std::move(what)), input_bytes_(input_bytes) {
  uint64_t basis = input_bytes;
  if (stored_bytes != 0) basis = std::min(basis, times(stored_bytes, kInflationAllowance));
  const uint64_t model = times(basis, kModelBytesPerInputByte);
  // Compared by subtraction, as the sum could wrap to a tiny limit.
  limit_ = model > kMax - kModelSlack ? kMax : model + kModelSlack;
}

void ReadBudget::spend(uint64_t bytes) {
  // spent_ never passes limit_, so the difference cannot wrap: with limit 100 and 90 spent, 10
  // passes and 11 fails.
  if (bytes > limit_ - spent_) refuse();
  spent_ += bytes;
}

void ReadBudget::spend(uint64_t count, uint64_t each) {
  const uint64_t bytes = times(count, each);
  if (bytes == kMax) refuse();
  spend(bytes);
}

void ReadBudget::refuse() const {
  throw Failure(format("[%s] would take more than %llu bytes of memory for its %llu bytes: its "
                       "records share their data too often",
                       what_.c_str(), static_cast<unsigned long long>(limit_),
                       static_cast<unsigned long long>(input_bytes_)));
}

}  // namespace orvex
