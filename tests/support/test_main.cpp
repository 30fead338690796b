// The entry point of the test programs: all tests, then the actor system
// ended in order, so that the process exits without any thread of CAF.

#include <gtest/gtest.h>

#include "tests/support/test_actor_system.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  end_test_actor_system();
  return result;
}
