/*
 * Checks the budget's arithmetic and its wake-ups on a single thread. The grant rule is a table of
 * capacity, units in use and request, each row run on a fresh budget; the other tests cover giving
 * back too much, waking waiters and the default capacity.
 */
#include "shared/work_budget.h"

#include <gtest/gtest.h>

namespace keslo {
namespace {

TEST(WorkBudget, GrantRule) {
  struct Case {
    std::uint32_t capacity, in_use, request;
    bool granted;
    std::uint32_t units, in_use_after;
  };
  const Case cases[] = {
      {4, 0, 1, true, 1, 1},
      {4, 0, 0, true, 1, 1},   // 0 asks for 1
      {4, 0, 6, true, 4, 4},   // clamped; nothing else runs, so it may start
      {4, 1, 6, false, 4, 1},  // clamped, but something runs
      {4, 3, 1, true, 1, 4},   // fits exactly
      {4, 3, 2, false, 2, 3},
      {4, 4, 1, false, 1, 4},
      {1, 1, 1, false, 1, 1},
  };
  for (const Case& c : cases) {
    WorkBudget budget(c.capacity);
    // Skipped for 0 because a request for 0 is raised to 1 and would leave a unit in use.
    // Otherwise the first request on an empty budget takes exactly the row's number.
    if (c.in_use > 0) {
      ASSERT_TRUE(budget.try_acquire(c.in_use).granted);
    }
    auto grant = budget.try_acquire(c.request);
    EXPECT_EQ(grant.granted, c.granted) << c.capacity << "/" << c.in_use << "+" << c.request;
    // A refusal reports the clamped number too: with capacity 4 and 1 in use, asking for 6 gives 4
    // units, not granted.
    EXPECT_EQ(grant.units, c.units) << c.capacity << "/" << c.in_use << "+" << c.request;
    EXPECT_EQ(budget.in_use(), c.in_use_after) << c.capacity << "/" << c.in_use << "+" << c.request;
  }
}

TEST(WorkBudget, ReleaseNeverGoesBelowZero) {
  WorkBudget budget(4);
  ASSERT_TRUE(budget.try_acquire(2).granted);
  budget.release(3);
  EXPECT_EQ(budget.in_use(), 0u);
  // Needs all four units, so it also shows that giving back 3 of 2 left the counter at 0 and not
  // at a wrapped, huge value.
  EXPECT_TRUE(budget.try_acquire(4).granted);
}

TEST(WorkBudget, ReleaseWakesEveryLiveWaiterAndForgetsGoneOnes) {
  WorkBudget budget(2);
  auto own = std::make_shared<Notify>();
  auto other = std::make_shared<Notify>();
  auto gone = std::make_shared<Notify>();
  budget.register_waiter(own);
  budget.register_waiter(other);
  budget.register_waiter(gone);
  // The budget keeps only weak pointers, so dropping this last owner makes the entry stale. The
  // next release removes it, leaving two waiters.
  gone.reset();
  ASSERT_TRUE(budget.try_acquire(1).granted);
  budget.release(1);
  EXPECT_TRUE(own->pending());
  EXPECT_TRUE(other->pending());
  EXPECT_EQ(budget.waiter_count(), 2u);
  // A permit given while nobody waited ends the next wait at once, and is used up by it.
  EXPECT_TRUE(other->wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  EXPECT_FALSE(other->wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
}

TEST(WorkBudget, DefaultCapacityIsAtLeastOne) { EXPECT_GE(WorkBudget::default_capacity(), 1u); }

}  // namespace
}  // namespace keslo
