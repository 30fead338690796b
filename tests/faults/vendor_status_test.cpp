// Each function of the vendor library that the service calls, failing on
// every call in turn, and the calculation answering success once with no
// code: every request answers as the service specifies for that failure, a
// failed set or change leaves the policy record and the code as they were,
// and once the failure is gone the same service process serves again.

#include <array>
#include <ctime>

#include "tests/faults/service_fixture.hpp"

namespace {

// A failure that the service tests for by no value of its own.
constexpr const char* failure_status = "0x80515605";

constexpr const char* old_code = "2580";
constexpr const char* new_code = "7391";

// The requests, in the order they are sent. The last one, setting the
// first code, goes to a key without a code.
enum Request {
  info, otp, has, verify, expire, hwaccess, policy, compliant, change, set,
  request_count
};

const char* const request_names[request_count] = {
  "get-info", "get-otp", "has-access", "verify-access", "check-expire",
  "check-hwaccess", "check-policy", "check-compliant", "change-access",
  "set-access"};

using Outcomes = std::array<std::string, request_count>;

// What the requests answer.
const std::string list = "a/30 b/60";
const std::string code = "287082";
const std::string no_device = "No device detected.";
const std::string list_failed = "Failed to list OTP tokens from the device.";
const std::string otp_failed = "Failed to get OTP value.";
const std::string read_failed = "Error(\"Failed to read PIN policy.\")";
const std::string write_failed = "Error(\"Failed to write PIN policy.\")";
const std::string has_failed =
  "Error(\"Failed to check if OTP is protected by PIN.\")";
const std::string verify_failed = "Error(\"Failed to verify PIN.\")";
const std::string change_failed = "Error(\"Failed to change PIN.\")";
const std::string set_failed = "Error(\"Failed to set access.\")";

struct FailingFunction {
  const char* function; // empty: nothing fails
  Outcomes outcomes;
  const char* status = failure_status;
  bool once = false; // only its next call, else every call
};

// Software mode: the key answers every access-code call "not supported"
// and the service checks the code against the policy's digest. A failing
// change-access call makes the mode probe take the key for one in hardware
// mode.
const FailingFunction software[] = {
  {"", {list, code, "true", "true", "false", "false", "true", "compliant", "done", "done"}},
  {"QV_ListDevice", {no_device, no_device, "true", "true", "false", "false", "true", "compliant", "done", "done"}},
  {"QV_GetDeviceInfo", {no_device, no_device, "true", "true", "false", "false", "true", "compliant", "done", "done"}},
  // Neither the records nor the policy record can be listed: no code.
  {"QV_OTP_List", {list_failed, list_failed, "false", read_failed, read_failed, "false", "false", read_failed, read_failed, read_failed}},
  {"QV_OTP_Calculate", {list, otp_failed, "true", "true", "false", "false", "true", "compliant", "done", "done"}},
  // A calculation that answers success and writes no code has failed.
  {"QV_OTP_Calculate", {list, otp_failed, "true", "true", "false", "false", "true", "compliant", "done", "done"}, "0", true},
  {"QV_OTP_Personalize", {list, code, "true", "true", "false", "false", "true", "compliant", write_failed, write_failed}},
  // A first code is kept in the record only when the key says again that
  // it keeps none of its own.
  {"QV_OTP_HasAccess", {list, code, "true", "true", "false", "false", "true", "compliant", "done", has_failed}},
  {"QV_OTP_SetAccess", {list, code, "true", "true", "false", "false", "true", "compliant", "done", "done"}},
  {"QV_OTP_ChangeAccess", {list, code, has_failed, verify_failed, "false", "true", "true", "compliant", change_failed, has_failed}},
};

// Hardware mode: the key keeps and checks the code itself.
const FailingFunction hardware[] = {
  {"", {list, code, "true", "true", "false", "true", "true", "compliant", "done", "done"}},
  {"QV_ListDevice", {no_device, no_device, "true", "true", "false", "true", "true", "compliant", "done", "done"}},
  {"QV_GetDeviceInfo", {no_device, no_device, "true", "true", "false", "true", "true", "compliant", "done", "done"}},
  {"QV_OTP_List", {list_failed, list_failed, "true", "true", read_failed, "true", "false", read_failed, read_failed, read_failed}},
  {"QV_OTP_Calculate", {list, otp_failed, "true", "true", "false", "true", "true", "compliant", "done", "done"}},
  {"QV_OTP_Calculate", {list, otp_failed, "true", "true", "false", "true", "true", "compliant", "done", "done"}, "0", true},
  {"QV_OTP_Personalize", {list, code, "true", "true", "false", "true", "true", "compliant", write_failed, write_failed}},
  {"QV_OTP_HasAccess", {list, code, has_failed, "true", "false", "true", "true", "compliant", "done", has_failed}},
  {"QV_OTP_SetAccess", {list, code, "true", "true", "false", "true", "true", "compliant", "done", set_failed}},
  {"QV_OTP_ChangeAccess", {list, code, "true", verify_failed, "false", "true", "true", "compliant", change_failed, "done"}},
};

class VendorStatus : public ServiceFixture,
                     public testing::WithParamInterface<bool> {
protected:
  bool hardware_mode() const {
    return GetParam();
  }

  void fail(const FailingFunction& failing) {
    if (*failing.function == '\0')
      return;
    ASSERT_EQ(qvkey({"inject", failing.function, failing.status,
                     failing.once ? "--once" : "--always"}),
              0);
  }

  void recover() {
    ASSERT_EQ(qvkey({"inject", "--clear"}), 0);
  }

  // The policy record after a set or change that answered `outcome`, and
  // the code the key then answers to, with nothing failing any more.
  void expect_whole(const std::string& outcome, const PinPolicy& before,
                    const std::string& previous, int64_t from) {
    const bool done = outcome == "done";
    if (done) {
      EXPECT_TRUE(is_rewritten(key.policy(), before, hardware_mode(),
                               new_code, from, std::time(nullptr)));
    } else {
      EXPECT_TRUE(same_record(key.policy(), before));
    }
    const std::string current = done ? new_code : previous;
    if (current.empty()) {
      EXPECT_EQ(shown(call()(has_atom::value, access_atom::value)), "false");
      return;
    }
    EXPECT_EQ(shown(call()(verify_atom::value, access_atom::value, current)),
              "true");
    EXPECT_EQ(shown(call()(get_atom::value, otp_atom::value, std::string{"a"},
                           uint64_t{59}, current, hardware_mode())),
              code);
  }

  Outcomes run(const FailingFunction& failing) {
    Outcomes got;
    auto view = call();
    put_key(hardware_mode(), old_code);
    PinPolicy before = key.policy();
    int64_t from = std::time(nullptr);
    fail(failing);
    got[info] = shown(view(get_atom::value, info_atom::value));
    got[otp] = shown(view(get_atom::value, otp_atom::value, std::string{"a"},
                          uint64_t{59}, std::string{old_code},
                          hardware_mode()));
    got[has] = shown(view(has_atom::value, access_atom::value));
    got[verify] = shown(view(verify_atom::value, access_atom::value,
                             std::string{old_code}));
    got[expire] = shown(view(check_atom::value, pin_atom::value,
                             expire_atom::value));
    got[hwaccess] = shown(view(check_atom::value, hwaccess_atom::value));
    got[policy] = shown(view(check_atom::value, pin_atom::value,
                             policy_atom::value));
    got[compliant] = shown(view(check_atom::value, compliant_atom::value,
                                policy_atom::value, std::string{new_code}));
    got[change] = shown(view(change_atom::value, access_atom::value,
                             std::string{new_code}, std::string{old_code}));
    recover();
    expect_whole(got[change], before, old_code, from);

    put_key(hardware_mode(), "");
    before = key.policy();
    from = std::time(nullptr);
    fail(failing);
    got[set] = shown(view(change_atom::value, access_atom::value,
                          std::string{new_code}, std::string{}));
    recover();
    expect_whole(got[set], before, "", from);
    return got;
  }
};

TEST_P(VendorStatus, EveryRequestAnswersItsErrorAndTheServiceServesOn) {
  start_service();
  const pid_t pid = service_pid();
  ASSERT_NE(pid, 0);
  const auto& cases = hardware_mode() ? hardware : software;
  for (const auto& failing : cases) {
    SCOPED_TRACE(*failing.function ? std::string{failing.function} + " answering "
                                       + failing.status + (failing.once ? " once" : "")
                                   : std::string{"nothing fails"});
    const Outcomes got = run(failing);
    for (size_t i = 0; i < request_count; ++i)
      EXPECT_EQ(got[i], failing.outcomes[i]) << request_names[i];
  }
  EXPECT_EQ(service_pid(), pid);
}

INSTANTIATE_TEST_SUITE_P(Modes, VendorStatus, testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "hardware" : "software";
                         });

} // namespace
