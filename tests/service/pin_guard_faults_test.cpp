// The requests that read the policy record or ask the key before they write
// a code or hand one out, each meeting one fault of the key: a listing that
// fails or answers success with no record, a mode probe or has-access call
// that answers oddly. Each refuses, the record and the key's own code stay
// as they were byte for byte, and once the fault is gone the PIN set before
// still opens the codes.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "service/key/access_digest.hpp"
#include "tests/service/key_actor_client.hpp"
#include "tests/support/chosen_unix_time.hpp"

namespace {

constexpr const char* pin = "a1b2c3";
constexpr const char* new_pin = "x9y8z7";

constexpr const char* read_failed = R"(Error("Failed to read PIN policy."))";
constexpr const char* uninitialised
  = R"(Error("Failed to read PIN policy. Ask Admin to initialize the device."))";
constexpr const char* has_failed
  = R"(Error("Failed to check if OTP is protected by PIN."))";
constexpr const char* has_pin = R"(Error("The device has a PIN already."))";
constexpr const char* change_failed = R"(Error("Failed to change PIN."))";

// Statuses a listing may fail with: a fault of the key's state, the key's
// answers for other calls, a touch that never came; each must refuse as a
// fault does.
constexpr uint32_t state_fault = 0x80515605;
constexpr uint32_t not_supported = 0x80515650;
constexpr uint32_t wrong_code = 0x80515640;
constexpr uint32_t not_touched = 0x800A6984;

enum class Request {
  set_first,
  change,
  otp_empty_pin,
  otp_wrong_pin,
  otp_right_pin,
  otp_wrong_pin_other_mode, // the client claims the mode the key is not in
};

struct Fault {
  const char* function;
  uint32_t status;
  uint32_t skip = 0; // calls of the function that go through first
};

struct Case {
  const char* name;
  bool hardware;
  bool pin_set; // the PIN `pin` is set: the record's digest or the key's code
  Fault fault;
  Request request;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PinGuardFaults : public KeyActorClient, public testing::WithParamInterface<Case> {
protected:
  std::string send(Request request, bool hw_access) {
    switch (request) {
      case Request::set_first:
        return change(new_pin, "");
      case Request::change:
        return change(new_pin, pin);
      case Request::otp_empty_pin:
        return otp("a", "", hw_access);
      case Request::otp_wrong_pin:
        return otp("a", "wrong1", hw_access);
      case Request::otp_right_pin:
        return otp("a", pin, hw_access);
      case Request::otp_wrong_pin_other_mode:
        return otp("a", "wrong1", !hw_access);
    }
    return {};
  }

  chosen_unix_time time{1700000000};
};

TEST_P(PinGuardFaults, RefusesAndChangesNothing) {
  const auto& c = GetParam();
  auto policy = open_policy();
  policy.min_length = 6;
  policy.set_time = 1000;
  if (c.pin_set && !c.hardware)
    policy.access_digest = access_digest(pin);
  provision(c.hardware, policy, c.pin_set && c.hardware ? pin : "");
  const auto before = key.get();
  const auto record_before = pin_policy_to_bytes(key.policy());
  edit_key([&](qvsim::KeyState& state) {
    state.injections[c.fault.function] = qvsim::Injection{c.fault.status, true, c.fault.skip};
  });

  EXPECT_EQ(send(c.request, c.hardware), c.expected);

  auto after = key.get();
  EXPECT_EQ(after.injections.count(c.fault.function), 0u) << "the fault was never met";
  EXPECT_EQ(pin_policy_to_bytes(key.policy()), record_before) << "the record was written";
  EXPECT_EQ(after.access_code, before.access_code) << "the key's code changed";
  // With the fault gone, the PIN set before is the PIN, and the new one is not.
  if (c.pin_set) {
    EXPECT_EQ(verify(pin), "true");
    EXPECT_EQ(verify(new_pin), "false");
    EXPECT_EQ(otp("a", pin, c.hardware), code_at_59);
    EXPECT_NE(otp("a", new_pin, c.hardware), code_at_59);
  } else {
    EXPECT_EQ(has_access(), "false");
  }
}

INSTANTIATE_TEST_SUITE_P(
  OneFault, PinGuardFaults,
  testing::Values(
    // Software mode, PIN set: the first code may not replace it whatever
    // the listing of the record answers; a listing that answers success
    // with no record finds no valid record.
    Case{"SoftwareSetListAnswersNothing", false, true, {"QV_OTP_List", 0},
         Request::set_first, uninitialised},
    Case{"SoftwareSetListStateFault", false, true, {"QV_OTP_List", state_fault},
         Request::set_first, read_failed},
    Case{"SoftwareSetListNotSupported", false, true, {"QV_OTP_List", not_supported},
         Request::set_first, read_failed},
    Case{"SoftwareSetListWrongCode", false, true, {"QV_OTP_List", wrong_code},
         Request::set_first, read_failed},
    Case{"SoftwareSetListNotTouched", false, true, {"QV_OTP_List", not_touched},
         Request::set_first, read_failed},
    Case{"SoftwareChangeListFault", false, true, {"QV_OTP_List", state_fault},
         Request::change, read_failed},
    Case{"SoftwareSetHasAccessFault", false, true, {"QV_OTP_HasAccess", state_fault},
         Request::set_first, has_failed},
    // The probe takes the software key for a hardware one: the key itself
    // then refuses.
    Case{"SoftwareSetProbeSaysHardware", false, true, {"QV_OTP_ChangeAccess", 0},
         Request::set_first, has_failed},
    Case{"SoftwareChangeProbeSaysHardware", false, true, {"QV_OTP_ChangeAccess", 0},
         Request::change, change_failed},
    // Codes: the policy record is listed after the OTP records.
    Case{"SoftwareOtpEmptyPinPolicyFault", false, true, {"QV_OTP_List", state_fault, 1},
         Request::otp_empty_pin, read_failed},
    Case{"SoftwareOtpWrongPinPolicyFault", false, true, {"QV_OTP_List", not_supported, 1},
         Request::otp_wrong_pin, read_failed},
    Case{"SoftwareOtpRightPinPolicyFault", false, true, {"QV_OTP_List", not_touched, 1},
         Request::otp_right_pin, read_failed},
    // A listing of the policy record that answers success with no record
    // finds no valid record: no code for any PIN, the right one included,
    // and in either mode the client claims.
    Case{"SoftwareOtpWrongPinPolicyAnswersNothing", false, true, {"QV_OTP_List", 0, 1},
         Request::otp_wrong_pin, uninitialised},
    Case{"SoftwareOtpEmptyPinPolicyAnswersNothing", false, true, {"QV_OTP_List", 0, 1},
         Request::otp_empty_pin, uninitialised},
    Case{"SoftwareOtpRightPinPolicyAnswersNothing", false, true, {"QV_OTP_List", 0, 1},
         Request::otp_right_pin, uninitialised},
    Case{"SoftwareOtpWrongPinClaimingHardwarePolicyAnswersNothing", false, true,
         {"QV_OTP_List", 0, 1}, Request::otp_wrong_pin_other_mode, uninitialised},
    // Software mode, no PIN yet: a set that cannot read the record or hear
    // the key writes nothing.
    Case{"SoftwareFirstSetListFault", false, false, {"QV_OTP_List", state_fault},
         Request::set_first, read_failed},
    Case{"SoftwareFirstSetHasAccessFault", false, false, {"QV_OTP_HasAccess", state_fault},
         Request::set_first, has_failed},
    // Hardware mode, the key holds the PIN: a probe that answers "not
    // supported" once writes no digest into the hardware key's record.
    Case{"HardwareSetProbeSaysSoftware", true, true, {"QV_OTP_ChangeAccess", not_supported},
         Request::set_first, has_pin},
    Case{"HardwareChangeProbeSaysSoftware", true, true,
         {"QV_OTP_ChangeAccess", not_supported}, Request::change, "PIN is incorrect."},
    Case{"HardwareChangeListFault", true, true, {"QV_OTP_List", state_fault},
         Request::change, read_failed},
    Case{"HardwareOtpWrongPinPolicyFault", true, true, {"QV_OTP_List", state_fault, 1},
         Request::otp_wrong_pin, read_failed},
    Case{"HardwareOtpWrongPinPolicyAnswersNothing", true, true, {"QV_OTP_List", 0, 1},
         Request::otp_wrong_pin, uninitialised},
    Case{"HardwareOtpEmptyPinPolicyAnswersNothing", true, true, {"QV_OTP_List", 0, 1},
         Request::otp_empty_pin, uninitialised},
    Case{"HardwareOtpRightPinPolicyAnswersNothing", true, true, {"QV_OTP_List", 0, 1},
         Request::otp_right_pin, uninitialised},
    Case{"HardwareOtpWrongPinClaimingSoftwarePolicyAnswersNothing", true, true,
         {"QV_OTP_List", 0, 1}, Request::otp_wrong_pin_other_mode, uninitialised},
    // Hardware mode, no PIN yet.
    Case{"HardwareFirstSetProbeSaysSoftware", true, false,
         {"QV_OTP_ChangeAccess", not_supported}, Request::set_first, has_failed},
    Case{"HardwareFirstSetListFault", true, false, {"QV_OTP_List", state_fault},
         Request::set_first, read_failed}),
  [](const testing::TestParamInfo<Case>& info) { return std::string{info.param.name}; });

// A key whose policy record was taken away (`qvkey policy clear`) holds no
// valid policy: get-otp refuses with the text that verify gives, for any
// PIN and whichever mode the client claims, whether a PIN was set or not;
// written anew, the record opens the codes again.
TEST_F(KeyActorClient, AClearedPolicyGivesNoCodeInEitherMode) {
  for (bool hardware : {false, true}) {
    for (bool pin_set : {false, true}) {
      SCOPED_TRACE(std::string{hardware ? "hardware mode" : "software mode"}
                   + (pin_set ? ", PIN set" : ", no PIN"));
      auto policy = open_policy();
      policy.set_time = 1000;
      if (pin_set && !hardware)
        policy.access_digest = access_digest(pin);
      provision(hardware, policy, pin_set && hardware ? pin : "");
      edit_key([](qvsim::KeyState& state) { state.policy_records.clear(); });

      EXPECT_EQ(check_policy(), "false");
      if (!hardware) {
        EXPECT_EQ(has_access(), "false");
        EXPECT_EQ(verify(pin), uninitialised);
      }
      for (bool hw_access : {false, true})
        for (const char* sent : {"wrong1", "", pin})
          EXPECT_EQ(otp("a", sent, hw_access), uninitialised)
            << "PIN \"" << sent << "\", hw_access " << hw_access;
      EXPECT_TRUE(key.get().policy_records.empty()) << "a record was written";

      key.put_policy(policy);
      EXPECT_EQ(otp("a", pin_set ? pin : "", hardware), code_at_59);
    }
  }
}

// A PIN of no bytes could never be changed (an empty old code means "no PIN
// yet"), so none is set, whatever the rules allow; a compliance check under
// rules that ask for nothing still calls it compliant.
TEST_F(KeyActorClient, AnEmptyNewPinIsRefusedInBothModes) {
  const std::string refused = R"(Error("The PIN must not be empty."))";
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "hardware mode" : "software mode");
    auto rules_of_nothing = open_policy();
    provision(hardware, rules_of_nothing);
    const auto record = pin_policy_to_bytes(key.policy());
    EXPECT_EQ(compliant(""), R"(PinPolicyResult(true, ""))");
    EXPECT_EQ(change("", ""), refused);
    EXPECT_EQ(pin_policy_to_bytes(key.policy()), record);
    EXPECT_EQ(has_access(), "false");
    ASSERT_EQ(change(pin, ""), "ok");
    const auto set = pin_policy_to_bytes(key.policy());
    EXPECT_EQ(change("", pin), refused);
    EXPECT_EQ(pin_policy_to_bytes(key.policy()), set);
    EXPECT_EQ(verify(pin), "true");
    EXPECT_EQ(verify(""), "false");
  }
}

} // namespace
