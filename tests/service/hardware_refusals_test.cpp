// Hardware mode through the real key actor when the key does not do what is
// asked for another reason than a wrong code.

#include <string>

#include <gtest/gtest.h>

#include "tests/service/key_actor_client.hpp"

namespace {

PinPolicy stamped_policy() {
  auto policy = open_policy();
  policy.set_time = 1000;
  return policy;
}

TEST_F(KeyActorClient, AChangeTheKeyCannotJudgeFailsAsAChange) {
  struct {
    const char* what;
    const char* key_code;
    void (*prepare)(qvsim::KeyState&);
    const char* old_code;
    const char* expected;
  } cases[] = {
    {"locked key", "a1b2c3",
     [](qvsim::KeyState& s) { s.wrong_tries = s.max_wrong_tries; }, "a1b2c3",
     R"(Error("Failed to change PIN."))"},
    {"key without a code", "", [](qvsim::KeyState&) {}, "a1b2c3",
     R"(Error("Failed to change PIN."))"},
    {"wrong old code", "a1b2c3", [](qvsim::KeyState&) {}, "wrong1",
     "PIN is incorrect."},
  };
  for (const auto& c : cases) {
    provision(true, stamped_policy(), c.key_code);
    edit_key(c.prepare);
    EXPECT_EQ(change("x9y8z7", c.old_code), c.expected) << c.what;
    EXPECT_EQ(key.policy().set_time, 1000) << c.what;
  }
}

TEST_F(KeyActorClient, AHasAccessFlagTheKeyDoesNotWriteMeansNoCode) {
  provision(true, open_policy(), "a1b2c3");
  ASSERT_EQ(has_access(), "true");
  // Success without writing the flag.
  edit_key([](qvsim::KeyState& s) {
    s.injections["QV_OTP_HasAccess"] = qvsim::Injection{0, true};
  });
  EXPECT_EQ(has_access(), "false");
}

} // namespace
