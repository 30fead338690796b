// The shared configuration runs actors on CAF's work-sharing scheduler: a
// misspelt option name or value would silently leave CAF's default, the
// work-stealing scheduler whose idle workers never stop polling.

#include <caf/policy/work_sharing.hpp>
#include <caf/policy/work_stealing.hpp>
#include <caf/scheduler/coordinator.hpp>
#include <gtest/gtest.h>

#include "tests/support/test_actor_system.hpp"

namespace {

TEST(SchedulerPolicy, ActorsRunOnTheWorkSharingScheduler) {
  auto& scheduler = test_actor_system().scheduler();
  using sharing = caf::scheduler::coordinator<caf::policy::work_sharing>;
  using stealing = caf::scheduler::coordinator<caf::policy::work_stealing>;
  EXPECT_NE(dynamic_cast<sharing*>(&scheduler), nullptr);
  EXPECT_EQ(dynamic_cast<stealing*>(&scheduler), nullptr);
}

} // namespace
