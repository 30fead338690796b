// The get-otp request of the real key actor: the device check and the
// listing come first, with their own errors; then the policy record is read
// as verify reads it, without asking the key for its mode and without log
// lines of its own. A key that fails to list the record, or holds no valid
// one, gives no code, whatever the PIN; a valid record is judged by its
// digest, and one without a digest leaves the PIN to a hardware key.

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

// One call of the key that fails once, after `skip` calls of the same
// function have gone through.
struct Fault {
  const char* function = nullptr; // nullptr: nothing fails
  uint32_t status = 0;
  uint32_t skip = 0;
};

// The request lists the OTP records first, then the policy record.
const Fault no_fault{};
const Fault device_fault{"QV_ListDevice", 0x80515601, 0};
const Fault records_fault{"QV_OTP_List", 0x2a, 0};
const Fault policy_fault{"QV_OTP_List", 0x2a, 1};

struct Case {
  const char* name;
  bool hardware;
  Record record;
  const char* key_code; // the key's own code, hardware mode
  const char* pin;
  bool hw_access;
  Fault fault;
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
    if (c.fault.function != nullptr)
      state.injections[c.fault.function] = qvsim::Injection{c.fault.status, true, c.fault.skip};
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
  if (c.fault.function != nullptr) {
    EXPECT_EQ(state.injections.count(c.fault.function), 0u)
      << "the failing call was never made";
  }
}

constexpr const char* policy_unread = R"(Error("Failed to read PIN policy."))";
constexpr const char* uninitialised
  = R"(Error("Failed to read PIN policy. Ask Admin to initialize the device."))";

INSTANTIATE_TEST_SUITE_P(
  BothModes, GetOtpPinCheck,
  testing::Values(
    Case{"SoftwareNoPolicy", false, Record::none, "", "", false, no_fault, uninitialised, {}},
    Case{"SoftwareNoCode", false, Record::without_code, "", "x", false, no_fault, code_at_59,
         computed},
    Case{"SoftwareRightPin", false, Record::with_code, "", "a1b2c3", false, no_fault, code_at_59,
         computed},
    Case{"SoftwareWrongPin", false, Record::with_code, "", "wrong1", false, no_fault,
         "PIN is incorrect.", {}},
    // A client cannot get past the check by claiming hardware mode.
    Case{"SoftwareWrongPinClaimingHardware", false, Record::with_code, "", "wrong1", true, no_fault,
         "PIN is incorrect.", {}},
    // A record that is not a valid policy refuses as verify does; the only
    // line is the decoder's, as for every read of the record.
    Case{"SoftwareUninitialisedRecord", false, Record::uninitialised_with_code, "",
         "wrong1", false, no_fault, uninitialised, {}},
    Case{"SoftwareUninitialisedRecordRightPin", false, Record::uninitialised_with_code, "",
         "a1b2c3", false, no_fault, uninitialised, {}},
    Case{"SoftwareGarbledRecord", false, Record::garbled, "", "", false, no_fault,
         uninitialised, {"[base64_decode] 35 is not in b54 table"}},
    Case{"SoftwareGarbledRecordClaimingHardware", false, Record::garbled, "", "wrong1", true,
         no_fault, uninitialised, {"[base64_decode] 35 is not in b54 table"}},
    Case{"HardwareNoPolicy", true, Record::none, "a1b2c3", "a1b2c3", true, no_fault,
         uninitialised, {}},
    Case{"HardwareGarbledRecord", true, Record::garbled, "", "", true, no_fault,
         uninitialised, {"[base64_decode] 35 is not in b54 table"}},
    Case{"HardwareRightPin", true, Record::without_code, "a1b2c3", "a1b2c3", true, no_fault,
         code_at_59, computed},
    Case{"HardwareNoCode", true, Record::without_code, "", "", true, no_fault, code_at_59,
         computed},
    // The key itself refuses a wrong code.
    Case{"HardwareWrongPin", true, Record::without_code, "a1b2c3", "wrong1", true, no_fault,
         "Failed to get OTP value.",
         {"index is: 0", "[get_otp] time=", "Failed to get OTP value. error=80515640"}},
    // A key that cannot list the policy record might hold a code: no code,
    // for no PIN.
    Case{"SoftwarePolicyFaultWrongPin", false, Record::with_code, "", "wrong1", false,
         policy_fault, policy_unread, {}},
    Case{"SoftwarePolicyFaultEmptyPin", false, Record::with_code, "", "", false, policy_fault,
         policy_unread, {}},
    Case{"SoftwarePolicyFaultRightPin", false, Record::with_code, "", "a1b2c3", false,
         policy_fault, policy_unread, {}},
    Case{"SoftwarePolicyFaultNoCode", false, Record::without_code, "", "", false, policy_fault,
         policy_unread, {}},
    Case{"HardwarePolicyFault", true, Record::without_code, "a1b2c3", "a1b2c3", true,
         policy_fault, policy_unread, {}},
    // The key's own faults come first, with their own errors, which tell a
    // caller that no key is plugged in from other failures; whatever the PIN.
    Case{"SoftwareNoDeviceRightPin", false, Record::with_code, "", "a1b2c3", false,
         device_fault, "No device detected.",
         {"[get_device] failed", "Failed to get the device."}},
    Case{"SoftwareNoDeviceWrongPin", false, Record::with_code, "", "wrong1", false,
         device_fault, "No device detected.",
         {"[get_device] failed", "Failed to get the device."}},
    Case{"HardwareNoDevice", true, Record::without_code, "a1b2c3", "a1b2c3", true,
         device_fault, "No device detected.",
         {"[get_device] failed", "Failed to get the device."}},
    Case{"SoftwareRecordsFaultRightPin", false, Record::with_code, "", "a1b2c3", false,
         records_fault, "Failed to list OTP tokens from the device.",
         {"Failed to list OTP from the device."}},
    Case{"SoftwareRecordsFaultWrongPin", false, Record::with_code, "", "wrong1", false,
         records_fault, "Failed to list OTP tokens from the device.",
         {"Failed to list OTP from the device."}},
    Case{"HardwareRecordsFault", true, Record::without_code, "a1b2c3", "a1b2c3", true,
         records_fault, "Failed to list OTP tokens from the device.",
         {"Failed to list OTP from the device."}}),
  [](const testing::TestParamInfo<Case>& info) { return std::string{info.param.name}; });

TEST_F(KeyActorClient, AMissingNamePrintsEveryControlCharacterEscaped) {
  provision(false, open_policy());
  EXPECT_EQ(otp("x\ry\bz\v\f\t\n\"\\", "", false),
            R"(Error("No OTP token named x\ry\bz\v\f\t\n\"\\"))");
}

} // namespace
