#include "core/read_budget.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/util_failure.h"

namespace orvex {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(ReadBudget, LimitFollowsTheInputAndWhatItWasInflatedFrom) {
  struct Case {
    uint64_t input;
    uint64_t stored;
    uint64_t limit;
  };
  const Case cases[] = {
      {0, 0, kModelSlack},
      {1000, 0, 32 * 1000 + kModelSlack},
      // Stored as it is (a loose file, a plain archive), or barely compressed.
      {1000, 1000, 32 * 1000 + kModelSlack},
      {1000, 100, 32 * 1000 + kModelSlack},
      // Inflated far more than real resources ever are: the stored bytes count.
      {1'000'000, 100, 32 * 64 * 100 + kModelSlack},
      // Sizes whose products do not fit 64 bits saturate.
      {kMax / 2, 0, kMax},
      {kMax, kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBudget("x", c.input, c.stored).limit(), c.limit) << c.input << " " << c.stored;
  }
}

TEST(ReadBudget, RefusesTheFirstChargePastTheLimitAndKeepsNothingOfIt) {
  ReadBudget budget("game/dialog.tlk", 10);
  const uint64_t limit = budget.limit();
  budget.spend(limit - 100);
  budget.spend(10, 10);
  EXPECT_EQ(budget.spent(), limit);
  try {
    budget.spend(1);
    ADD_FAILURE() << "no refusal";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "[game/dialog.tlk] would take more than " + std::to_string(limit) +
                  " bytes of memory for its 10 bytes: its records share their data too often");
  }
  EXPECT_EQ(budget.spent(), limit);
  budget.spend(0);

  ReadBudget other("x", 0);
  EXPECT_THROW(other.spend(kMax / 2 + 1, 2), Failure);  // the product overflows
  EXPECT_THROW(other.spend(2, kMax), Failure);
  EXPECT_EQ(other.spent(), 0u);
  other.spend(0, kMax);
}

}  // namespace
}  // namespace orvex
