// Listing, personalising and deleting records; device calls; injected
// statuses.

#include <cstring>

#include "key_fixture.hpp"
#include "run_program.hpp"
#include "platform/qv_interface/pin_policy.hpp"
#include "platform/qv_interface/qv_record.hpp"
#include "service/key/base64.hpp"

namespace {

using qvsim::Algorithm;
using qvsim::KeyState;

using Records = KeyTest;

// True when each of the `size` bytes is zero; a size of zero gives true.
bool all_zero(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

TEST_F(Records, ListFillsTwentySlotsAndKeepsSecretsOnTheKey) {
  KeyState state;
  // The second record sits at the limits the state file accepts: a 64-character name, where a
  // 65-character one is refused in the state file tests.
  state.otp_records = {otp_record("GitHub", "12345678901234567890"),
                       otp_record(std::string(64, 'M'), std::string(32, 's'),
                                  Algorithm::sha256, 8, 60)};
  put_state(state);
  QV_OTP records[qv_max_records];
  // The 0xAB fill shows which bytes List writes: record fields, payloads and unused slots that it
  // failed to clear would keep it.
  std::memset(records, 0xAB, sizeof(records));
  ASSERT_EQ(qv_.List(qv_app_otp, records), qv_ok);

  EXPECT_EQ(record_name(records[0]), "GitHub");
  EXPECT_EQ(records[0].period, 30u);
  EXPECT_EQ(record_name(records[1]), std::string(64, 'M'));
  // Secrets do not come back, but their shape does: param2 32 matches the 32-character secret,
  // param4 the 8 digits, and param3 2 is what this sha256 record gives.
  EXPECT_EQ(records[1].param1, qv_app_otp);
  EXPECT_EQ(records[1].param2, 32u);
  EXPECT_EQ(records[1].param3, 2u);
  EXPECT_EQ(records[1].param4, 8u);
  EXPECT_EQ(records[1].period, 60u);
  // Payloads stay all zero, so List hands out no secret bytes.
  for (const QV_OTP& record : {records[0], records[1]})
    EXPECT_TRUE(all_zero(record.payload, sizeof(record.payload)));
  // Every slot after the two records is cleared whole.
  for (size_t i = 2; i < qv_max_records; ++i)
    EXPECT_TRUE(all_zero(&records[i], sizeof(QV_OTP))) << "slot " << i;

  // The slots still hold the previous call's records, so a policy list with no records must zero
  // the whole array itself.
  EXPECT_EQ(qv_.List(qv_app_policy, records), qv_ok);
  EXPECT_TRUE(all_zero(records, sizeof(records)));
  // Application id 7 is refused, and so is a null array.
  EXPECT_EQ(qv_.List(7, records), qv_bad_argument);
  EXPECT_EQ(qv_.List(qv_app_otp, nullptr), qv_bad_argument);
}

TEST_F(Records, PersonalizeReplacesTheFirstRecordOfTheNamedApplication) {
  KeyState state;
  // The old record differs from the new one in every field checked below, so the values read back
  // show that it was replaced, not kept.
  state.policy_records = {otp_record("old", "x", Algorithm::sha256, 8, 60)};
  put_state(state);
  PinPolicy policy;
  policy.initialized = 1;
  policy.min_length = 4;
  policy.set_time = 1706543134;
  ASSERT_EQ(qv_.Personalize(make_pin_policy_record(policy), nullptr, 0, 1), qv_ok);

  // Read back the way the service reads the policy.
  QV_OTP records[qv_max_records] = {};
  ASSERT_EQ(qv_.List(qv_app_policy, records), qv_ok);
  EXPECT_EQ(records[0].param1, 1u);
  EXPECT_EQ(records[0].param2, 32u);
  EXPECT_EQ(records[0].param3, 1u);
  EXPECT_EQ(records[0].param4, 6u);
  EXPECT_EQ(records[0].period, 30u);
  // Only one policy record remains after the replacement.
  EXPECT_TRUE(all_zero(&records[1], sizeof(QV_OTP)));
  // The policy travels base64-encoded in the record's name; decoding it must give back exactly the
  // policy's bytes.
  const auto bytes = base64_decode(record_name(records[0]));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, pin_policy_to_bytes(policy));
  // Personalising the policy application leaves the OTP list untouched.
  EXPECT_TRUE(get_state().otp_records.empty());
}

TEST_F(Records, PersonalizeRefusesRecordsThatAreNotValid) {
  put_state(KeyState{});
  const QV_OTP valid = make_pin_policy_record(PinPolicy{});
  // Each copy breaks one field of an otherwise valid record, so each refusal is owed to that field
  // alone.
  QV_OTP unknown_app = valid, no_secret = valid, seven_digits = valid, no_name = valid;
  unknown_app.param1 = 7;
  no_secret.param2 = 0;
  seven_digits.param4 = 7;
  std::memset(no_name.name, 0, sizeof(no_name.name));
  for (const QV_OTP& record : {unknown_app, no_secret, seven_digits, no_name})
    EXPECT_EQ(qv_.Personalize(record, nullptr, 0, 1), qv_bad_argument);
  // A refused record is never stored.
  EXPECT_TRUE(get_state().policy_records.empty());
}

TEST_F(Records, DeleteRemovesTheNamedRecord) {
  KeyState state;
  state.otp_records = {otp_record("A", "1"), otp_record("B", "2"), otp_record("C", "3")};
  put_state(state);
  QV_OTP b = named_record("B");
  // param1 names the application whose list is searched for the name.
  b.param1 = qv_app_otp;
  EXPECT_EQ(qv_.Delete(b, nullptr, 0), qv_ok);
  // Deleting again finds nothing: the name is gone.
  EXPECT_EQ(qv_.Delete(b, nullptr, 0), qv_record_not_found);
  const KeyState after = get_state();
  // The remaining records keep their order, A then C.
  ASSERT_EQ(after.otp_records.size(), 2u);
  EXPECT_EQ(after.otp_records[0].name, "A");
  EXPECT_EQ(after.otp_records[1].name, "C");
}

TEST_F(Records, DeviceCalls) {
  put_state(KeyState{});
  uint32_t count = 0;
  EXPECT_EQ(qv_.ListDevice(&count), qv_ok);
  // One simulated device is reported.
  EXPECT_EQ(count, 1u);
  QV_DEVICE_INFO info;
  // The 0xAB fill shows that GetDeviceInfo writes the whole buffer: the 16-character name, its
  // terminator at byte 16 and zeros after it.
  std::memset(&info, 0xAB, sizeof(info));
  EXPECT_EQ(qv_.GetDeviceInfo(&info), qv_ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.bytes)), "QV simulated key");
  EXPECT_TRUE(all_zero(info.bytes + 16, sizeof(info.bytes) - 16));
  char pin[] = "1234";
  // FIDO PIN management and reset are not supported, while ChangeProtocol(2) succeeds.
  EXPECT_EQ(qv_.FIDO_SetPIN(pin), qv_not_supported);
  EXPECT_EQ(qv_.FIDO_ChangePIN(pin, pin), qv_not_supported);
  EXPECT_EQ(qv_.FIDO_Reset(), qv_not_supported);
  EXPECT_EQ(qv_.ChangeProtocol(2), qv_ok);
}

TEST_F(Records, InjectedStatusesComeOnceOrAlwaysAndDoNothingElse) {
  put_state(KeyState{});
  // A status injected without --always is returned by the next call only; with --always it is
  // returned by every call.
  ASSERT_EQ(run_qvkey({"inject", "QV_OTP_List", "0x2a"}).exit_code, 0);
  ASSERT_EQ(run_qvkey({"inject", "QV_ListDevice", "0x800A6984", "--always"}).exit_code, 0);
  ASSERT_EQ(run_qvkey({"inject", "QV_GetDeviceInfo", "0"}).exit_code, 0);
  QV_OTP records[qv_max_records];
  uint32_t count = 0;
  // The injected status comes back once, then List works again.
  EXPECT_EQ(qv_.List(qv_app_otp, records), 0x2au);
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(qv_.ListDevice(&count), qv_touch_timeout);
  // An injected success skips the work too.
  QV_DEVICE_INFO info;
  // The 0xAB fill survives because an injected status, even 0, replaces the call's work rather
  // than following it.
  std::memset(&info, 0xAB, sizeof(info));
  EXPECT_EQ(qv_.GetDeviceInfo(&info), qv_ok);
  EXPECT_EQ(info.bytes[0], 0xAB);
  // --clear drops every injection, the --always one included.
  ASSERT_EQ(run_qvkey({"inject", "--clear"}).exit_code, 0);
  EXPECT_EQ(qv_.ListDevice(&count), qv_ok);
}

// A skipped call works as usual; the count survives each call in the state
// file, so another process's call counts too.
TEST_F(Records, AnInjectionSkipsTheGivenNumberOfCallsFirst) {
  KeyState state;
  state.otp_records = {otp_record("a", "s")};
  put_state(state);
  // --skip 2 lets two calls through before the injection fires.
  ASSERT_EQ(run_qvkey({"inject", "QV_OTP_List", "0x2a", "--skip", "2"}).exit_code, 0);
  QV_OTP records[qv_max_records];
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  EXPECT_EQ(record_name(records[0]), "a");
  // A policy List counts as a skipped call too: the count is kept per function, whatever its
  // arguments.
  EXPECT_EQ(qv_.List(qv_app_policy, records), qv_ok);
  EXPECT_EQ(qv_.List(qv_app_otp, records), 0x2au);
  // A once injection is used up after it fires.
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  // With --always and --skip 1, the first call passes and every later one gets the status.
  ASSERT_EQ(run_qvkey({"inject", "QV_OTP_List", "0x2a", "--always", "--skip", "1"}).exit_code, 0);
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(qv_.List(qv_app_otp, records), 0x2au);
  // --skip together with --clear is refused.
  EXPECT_NE(run_qvkey({"inject", "--clear", "--skip", "1"}).exit_code, 0);
}

} // namespace
