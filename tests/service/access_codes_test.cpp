// The access-code and policy requests of the key actor, in both modes,
// through the real key actor over a simulated key.

#include <cstdint>
#include <optional>
#include <string>

#include <caf/all.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/key/access_digest.hpp"
#include "tests/service/key_actor_client.hpp"
#include "tests/support/chosen_unix_time.hpp"
#include "tests/support/log_capture.hpp"

using testing::Contains;

namespace {

// The time at which every case runs, unless it moves the clock.
constexpr int64_t test_time = 1700000000;
constexpr int64_t day = 86400;

constexpr const char* uninitialised
  = R"(Error("Failed to read PIN policy. Ask Admin to initialize the device."))";

PinPolicy strict_policy() {
  auto policy = open_policy();
  policy.min_length = 6;
  policy.min_digits = 1;
  policy.max_sequential = 3;
  policy.max_repeat = 2;
  return policy;
}

class AccessCodes : public KeyActorClient {
protected:
  std::string otp(const std::string& pin, bool hw_access) {
    return KeyActorClient::otp("a", pin, hw_access);
  }

  chosen_unix_time time{test_time};
};

TEST_F(AccessCodes, SoftwareModeWithoutAPolicy) {
  provision(false, std::nullopt);
  log_capture logs;
  EXPECT_EQ(has_access(), "false");
  EXPECT_THAT(logs.lines(),
              Contains(log_line{spdlog::level::err,
                                "[is_simaccess_empty] Failed to read pin policy."}));
  EXPECT_EQ(check_policy(), "false");
  EXPECT_EQ(check_hwaccess(), "false");
  EXPECT_EQ(verify("123456"), uninitialised);
  EXPECT_EQ(change("a1b2c3", ""), uninitialised);
  EXPECT_EQ(check_expire(), uninitialised);
  EXPECT_EQ(compliant("a1b2c3"), uninitialised);
  PinPolicy not_initialised = strict_policy();
  not_initialised.initialized = 0;
  key.put_policy(not_initialised);
  EXPECT_EQ(has_access(), "false");
  EXPECT_EQ(check_policy(), "false");
  EXPECT_EQ(verify("123456"), uninitialised);
}

TEST_F(AccessCodes, SoftwareModeStateTable) {
  auto policy = strict_policy();
  provision(false, policy);
  EXPECT_EQ(has_access(), "false");
  EXPECT_EQ(verify(""), "false");
  EXPECT_EQ(check_policy(), "true");
  EXPECT_EQ(compliant("12"),
            R"(PinPolicyResult(false, "The minimum PIN length allowed is 6"))");
  EXPECT_EQ(compliant("a1b2c3"), R"(PinPolicyResult(true, ""))");
  // Setting the first code.
  EXPECT_EQ(change("12", ""),
            R"(Error("The minimum PIN length allowed is 6"))");
  EXPECT_EQ(has_access(), "false");
  EXPECT_EQ(change("a1b2c3", ""), "ok");
  auto set = key.policy();
  EXPECT_EQ(set.access_digest, access_digest("a1b2c3"));
  EXPECT_EQ(set.set_time, test_time);
  EXPECT_EQ(set.min_length, 6);
  EXPECT_EQ(has_access(), "true");
  EXPECT_EQ(verify("a1b2c3"), "true");
  EXPECT_EQ(verify("a1b2c4"), "false");
  // Refusals, a minute later, leave the record as it is.
  time.set(test_time + 60);
  EXPECT_EQ(change("x9y8z7", ""), R"(Error("The device has a PIN already."))");
  EXPECT_EQ(change("x9y8z7", "wrong1"), "PIN is incorrect.");
  EXPECT_EQ(change("12", "wrong1"), "PIN is incorrect.");
  EXPECT_EQ(change("12", "a1b2c3"),
            R"(Error("The minimum PIN length allowed is 6"))");
  auto after_refusals = key.policy();
  EXPECT_EQ(after_refusals.access_digest, set.access_digest);
  EXPECT_EQ(after_refusals.set_time, set.set_time);
  // A right change, a day later, stamps the record anew.
  time.set(test_time + day);
  EXPECT_EQ(change("x9y8z7", "a1b2c3"), "ok");
  EXPECT_EQ(key.policy().set_time, test_time + day);
  EXPECT_EQ(verify("x9y8z7"), "true");
  EXPECT_EQ(verify("a1b2c3"), "false");
}

TEST_F(AccessCodes, SoftwareModeGuardsTheCodes) {
  auto policy = strict_policy();
  provision(false, policy);
  EXPECT_EQ(otp("", false), R"("287082")");
  ASSERT_EQ(change("a1b2c3", ""), "ok");
  EXPECT_EQ(otp("", false), "PIN is incorrect.");
  EXPECT_EQ(otp("wrong1", false), "PIN is incorrect.");
  // A client cannot get past the check by claiming hardware mode.
  EXPECT_EQ(otp("wrong1", true), "PIN is incorrect.");
  EXPECT_EQ(otp("a1b2c3", false), R"("287082")");
}

TEST_F(AccessCodes, PolicyWriteTimesOut) {
  auto policy = strict_policy();
  provision(false, policy);
  auto state = key.get();
  state.touch.mode = qvsim::TouchMode::never;
  state.touch.timeout_ms = 100;
  key.put(state);
  EXPECT_EQ(change("a1b2c3", ""), "Device was not touched. Timed out..");
  EXPECT_EQ(key.policy().set_time, policy.set_time);
}

TEST_F(AccessCodes, HardwareModeStateTable) {
  auto policy = strict_policy();
  provision(true, policy);
  EXPECT_EQ(check_hwaccess(), "true");
  EXPECT_EQ(has_access(), "false");
  EXPECT_EQ(change("a1b2c3", ""), "ok");
  auto set = key.policy();
  EXPECT_EQ(set.set_time, test_time);
  // Hardware mode keeps no digest in the record.
  EXPECT_EQ(set.access_digest, policy.access_digest);
  EXPECT_EQ(has_access(), "true");
  EXPECT_EQ(verify("a1b2c3"), "true");
  EXPECT_EQ(verify("a1b2c4"), "false");
  EXPECT_EQ(change("x9y8z7", ""), R"(Error("The device has a PIN already."))");
  // A non-compliant new code is reported before the old code is tried.
  EXPECT_EQ(change("12", "wrong1"),
            R"(Error("The minimum PIN length allowed is 6"))");
  // A refused change leaves the record's set time as it was.
  auto stamped = set;
  stamped.set_time = 1000;
  key.put_policy(stamped);
  EXPECT_EQ(change("x9y8z7", "wrong1"), "PIN is incorrect.");
  EXPECT_EQ(key.policy().set_time, 1000);
  time.set(test_time + day);
  EXPECT_EQ(change("x9y8z7", "a1b2c3"), "ok");
  EXPECT_EQ(key.policy().set_time, test_time + day);
  EXPECT_EQ(verify("x9y8z7"), "true");
  // The key checks the code of every calculation itself.
  EXPECT_EQ(otp("x9y8z7", true), R"("287082")");
  EXPECT_EQ(otp("x9y8z7", false), "Failed to get OTP value.");
}

TEST_F(AccessCodes, HardwareModeRefusedSetLeavesTheRecord) {
  auto policy = strict_policy();
  policy.set_time = 1000;
  provision(true, policy);
  auto state = key.get();
  state.injections["QV_OTP_SetAccess"] = qvsim::Injection{0x80515602, true};
  key.put(state);
  log_capture logs;
  EXPECT_EQ(change("a1b2c3", ""), R"(Error("Failed to set access."))");
  EXPECT_THAT(logs.lines(),
              Contains(log_line{spdlog::level::err,
                                "[set_hwmaccess] Failed to set access. rv=2152814082"}));
  EXPECT_EQ(key.policy().set_time, 1000);
  EXPECT_EQ(has_access(), "false");
}

// A zero byte would cut a code short wherever it is read as a C string: no
// such code is set in either mode, and the digest takes every byte, so the
// bytes before a zero byte are not the code.
TEST_F(AccessCodes, ACodeWithANulByteIsRefusedInBothModes) {
  const std::string nul_first{"\0a1b2c3", 7};
  const std::string nul_after{"a1b2c3\0x", 8};
  const std::string refused = R"(Error("The PIN must not contain a NUL character."))";
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "hardware mode" : "software mode");
    auto policy = strict_policy();
    provision(hardware, policy);
    for (const auto& code : {nul_first, nul_after}) {
      EXPECT_EQ(compliant(code),
                R"(PinPolicyResult(false, "The PIN must not contain a NUL character."))");
      EXPECT_EQ(change(code, ""), refused);
    }
    EXPECT_EQ(pin_policy_to_bytes(key.policy()), pin_policy_to_bytes(policy));
    EXPECT_EQ(has_access(), "false");
    ASSERT_EQ(change("a1b2c3", ""), "ok");
    auto set = key.policy();
    EXPECT_EQ(change(nul_after, "a1b2c3"), refused);
    EXPECT_EQ(pin_policy_to_bytes(key.policy()), pin_policy_to_bytes(set));
    EXPECT_EQ(verify("a1b2c3"), "true");
    EXPECT_EQ(verify(nul_after), "false");
  }
  // In software mode the service itself compares the PIN of each code.
  provision(false, strict_policy());
  ASSERT_EQ(change("a1b2c3", ""), "ok");
  EXPECT_EQ(otp(nul_after, false), "PIN is incorrect.");
  EXPECT_EQ(otp("a1b2c3", false), R"("287082")");
}

TEST_F(AccessCodes, HardwareModeWithoutAPolicy) {
  provision(true, std::nullopt);
  EXPECT_EQ(has_access(), "false");
  EXPECT_EQ(check_policy(), "false");
  EXPECT_EQ(change("a1b2c3", ""), uninitialised);
}

// A code set at t0 with d days to live has expired from t0 + d days on, to
// the second; a set time of 0 means no code was ever set.
TEST_F(AccessCodes, Expiry) {
  struct {
    int64_t set_time;
    uint16_t expire_days;
    const char* expected;
  } cases[] = {
    {0, 0, "false"},
    {0, 1, "false"},
    {test_time - 5, 0, "true"},
    {test_time, 0, "true"},
    {test_time - 5, 30000, "false"},
    {test_time - 2 * day, 1, "true"},
    {test_time - day, 1, "true"},
    {test_time - day + 1, 1, "false"},
    {test_time - 90 * day, 90, "true"},
    {test_time - 90 * day + 1, 90, "false"},
  };
  provision(false, std::nullopt);
  for (const auto& c : cases) {
    auto policy = open_policy();
    policy.set_time = c.set_time;
    policy.expire_days = c.expire_days;
    key.put_policy(policy);
    EXPECT_EQ(check_expire(), c.expected)
      << "set at now - " << test_time - c.set_time << " s, " << c.expire_days
      << " days";
  }
}

// The same limit as the clock moves past it, for a code the key actor set.
TEST_F(AccessCodes, ACodeSetThroughTheActorExpiresWhenItsDaysHavePassed) {
  auto policy = strict_policy();
  policy.expire_days = 2;
  provision(false, policy);
  ASSERT_EQ(change("a1b2c3", ""), "ok");
  ASSERT_EQ(key.policy().set_time, test_time);
  struct {
    int64_t now;
    const char* expected;
  } cases[] = {
    {test_time, "false"},
    {test_time + 2 * day - 1, "false"},
    {test_time + 2 * day, "true"},
    {test_time + 3 * day, "true"},
  };
  for (const auto& c : cases) {
    time.set(c.now);
    EXPECT_EQ(check_expire(), c.expected) << "now = set time + " << c.now - test_time << " s";
  }
}

} // namespace
