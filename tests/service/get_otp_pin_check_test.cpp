// The get-otp request of the real key actor: the PIN is checked only where
// the policy record holds a digest, without asking the key for its mode and
// without log lines of its own; a key that fails to list the record gives no
// code, whatever the PIN.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/key/access_digest.hpp"
#include "tests/service/key_actor_client.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// Any call of these would ask the key about access codes; each is armed to
// fail once, so an injection still present afterwards means no call.
const char* const access_functions[] = {"QV_OTP_ChangeAccess", "QV_OTP_HasAccess",
                                        "QV_OTP_SetAccess"};

enum class Record { none, without_code, with_code, uninitialised_with_code, garbled };

struct Case {
  const char* name;
  bool hardware;
  Record record;
  const char* key_code; // the key's own code, hardware mode
  const char* pin;
  bool hw_access;
  bool list_fault; // the next listing of the key fails once
  const char* expected;
  std::vector<std::string> log_starts; // every line, in order, by its start
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> computed = {"index is: 0", "[get_otp] time=",
                                           "epoch=59, time="};

class GetOtpPinCheck : public KeyActorClient, public testing::WithParamInterface<Case> {};

TEST_P(GetOtpPinCheck, AsksNoModeAndLogsOnlyTheCalculation) {
  const auto& c = GetParam();
  std::optional<PinPolicy> policy;
  if (c.record != Record::none) {
    policy = open_policy();
    if (c.record != Record::without_code)
      policy->access_digest = access_digest("a1b2c3");
    if (c.record == Record::uninitialised_with_code)
      policy->initialized = 0;
  }
  provision(c.hardware, policy, c.key_code);
  edit_key([&](qvsim::KeyState& state) {
    if (c.record == Record::garbled)
      state.policy_records[0].name = "#bad";
    for (const char* f : access_functions)
      state.injections[f] = qvsim::Injection{0x80515699, true};
    if (c.list_fault)
      state.injections["QV_OTP_List"] = qvsim::Injection{0x2a, true};
  });
  log_capture logs;
  EXPECT_EQ(otp("a", c.pin, c.hw_access), c.expected);
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), c.log_starts.size()) << testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].text.rfind(c.log_starts[i], 0), 0u) << lines[i].text;
  auto state = key.get();
  for (const char* f : access_functions)
    EXPECT_EQ(state.injections.count(f), 1u) << f << " was called";
  if (c.list_fault) {
    EXPECT_EQ(state.injections.count("QV_OTP_List"), 0u) << "the key was never listed";
  }
}

constexpr const char* policy_unread = R"(Error("Failed to read PIN policy."))";

INSTANTIATE_TEST_SUITE_P(
  BothModes, GetOtpPinCheck,
  testing::Values(
    Case{"SoftwareNoPolicy", false, Record::none, "", "", false, false, code_at_59, computed},
    Case{"SoftwareNoCode", false, Record::without_code, "", "x", false, false, code_at_59,
         computed},
    Case{"SoftwareRightPin", false, Record::with_code, "", "a1b2c3", false, false, code_at_59,
         computed},
    Case{"SoftwareWrongPin", false, Record::with_code, "", "wrong1", false, false,
         "PIN is incorrect.", {}},
    // A client cannot get past the check by claiming hardware mode.
    Case{"SoftwareWrongPinClaimingHardware", false, Record::with_code, "", "wrong1", true, false,
         "PIN is incorrect.", {}},
    // A record that is not a valid policy holds no code, as for has-access.
    Case{"SoftwareUninitialisedRecord", false, Record::uninitialised_with_code, "",
         "wrong1", false, false, code_at_59, computed},
    Case{"SoftwareGarbledRecord", false, Record::garbled, "", "", false, false, code_at_59,
         computed},
    Case{"HardwareNoPolicy", true, Record::none, "a1b2c3", "a1b2c3", true, false, code_at_59,
         computed},
    Case{"HardwareRightPin", true, Record::without_code, "a1b2c3", "a1b2c3", true, false,
         code_at_59, computed},
    Case{"HardwareNoCode", true, Record::without_code, "", "", true, false, code_at_59,
         computed},
    // The key itself refuses a wrong code.
    Case{"HardwareWrongPin", true, Record::without_code, "a1b2c3", "wrong1", true, false,
         "Failed to get OTP value.",
         {"index is: 0", "[get_otp] time=", "Failed to get OTP value. error=80515640"}},
    // A key that cannot list the record might hold a code: no code, for no PIN.
    Case{"SoftwareListFaultWrongPin", false, Record::with_code, "", "wrong1", false, true,
         policy_unread, {}},
    Case{"SoftwareListFaultEmptyPin", false, Record::with_code, "", "", false, true,
         policy_unread, {}},
    Case{"SoftwareListFaultRightPin", false, Record::with_code, "", "a1b2c3", false, true,
         policy_unread, {}},
    Case{"SoftwareListFaultNoCode", false, Record::without_code, "", "", false, true,
         policy_unread, {}},
    Case{"HardwareListFault", true, Record::without_code, "a1b2c3", "a1b2c3", true, true,
         policy_unread, {}}),
  [](const testing::TestParamInfo<Case>& info) { return std::string{info.param.name}; });

TEST_F(KeyActorClient, AMissingNamePrintsEveryControlCharacterEscaped) {
  provision(false, std::nullopt);
  EXPECT_EQ(otp("x\ry\bz\v\f\t\n\"\\", "", false),
            R"(Error("No OTP token named x\ry\bz\v\f\t\n\"\\"))");
}

} // namespace
