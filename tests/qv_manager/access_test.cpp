// Access codes of application 240: software mode, hardware mode, the
// wrong-try counter and the lock.

#include <cstring>
#include <functional>

#include "key_fixture.hpp"
#include "run_program.hpp"

namespace {

using qvsim::KeyState;

class Access : public KeyTest {
protected:
  void put_key(bool hardware, uint32_t max_wrong_tries = 8) {
    KeyState state;
    state.hardware_mode = hardware;
    state.max_wrong_tries = max_wrong_tries;
    state.otp_records = {otp_record("GitHub", "12345678901234567890")};
    put_state(state);
  }
  uint32_t delete_access(std::string code) {
    return qv_.DeleteAccess(qv_app_otp, reinterpret_cast<uint8_t*>(code.data()),
                            static_cast<uint32_t>(code.size()));
  }
  /// The has-code flag, preset to a value the library must overwrite.
  uint32_t has_access(uint8_t& flag) {
    flag = 0xEE;
    return qv_.HasAccess(qv_app_otp, &flag);
  }
  uint32_t probe() {
    return change_access("wunv582", "wunv582");
  }
};

TEST_F(Access, SoftwareModeAnswersNotSupportedToEveryAccessCall) {
  put_key(false);
  uint8_t flag = 0;
  EXPECT_EQ(has_access(flag), qv_access_not_supported);
  EXPECT_EQ(set_access("1234"), qv_access_not_supported);
  EXPECT_EQ(probe(), qv_access_not_supported);
  EXPECT_EQ(verify("1234"), qv_access_not_supported);
  EXPECT_EQ(change_access("1234", "5678"), qv_access_not_supported);
  EXPECT_EQ(delete_access("1234"), qv_access_not_supported);
  // The calculation takes no code in software mode.
  EXPECT_EQ(calculate("GitHub", 59, "anything"), qv_ok);
}

TEST_F(Access, HardwareModeSetsTheFirstCodeOnce) {
  put_key(true);
  uint8_t flag = 0;
  ASSERT_EQ(has_access(flag), qv_ok);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(probe(), qv_no_access_code); // hardware mode for the service
  EXPECT_EQ(set_access(""), qv_bad_argument);
  EXPECT_EQ(set_access(std::string(65, 'c')), qv_bad_argument);
  EXPECT_EQ(set_access("1234"), qv_ok);
  ASSERT_EQ(has_access(flag), qv_ok);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(set_access("9999"), qv_access_code_set);
  EXPECT_EQ(verify("1234"), qv_ok);
  EXPECT_EQ(verify("9999"), qv_wrong_access_code);
}

TEST_F(Access, VerifyChangeAndCalculateUseTheCode) {
  put_key(true);
  ASSERT_EQ(set_access("1234"), qv_ok);
  EXPECT_EQ(probe(), qv_wrong_access_code);
  EXPECT_EQ(verify(""), qv_wrong_access_code);
  EXPECT_EQ(change_access("0000", "5678"), qv_wrong_access_code);
  EXPECT_EQ(change_access("1234", ""), qv_bad_argument);
  EXPECT_EQ(verify("1234"), qv_ok);
  EXPECT_EQ(change_access("1234", "5678"), qv_ok);
  EXPECT_EQ(verify("5678"), qv_ok);
  EXPECT_EQ(verify("1234"), qv_wrong_access_code);
  EXPECT_EQ(calculate("GitHub", 59, "5678"), qv_ok);
  EXPECT_EQ(calculate("GitHub", 59, ""), qv_wrong_access_code);
  EXPECT_EQ(calculate("GitHub", 59, "1234"), qv_wrong_access_code);
  // The calculation without a code tried none: only the wrong code counts.
  EXPECT_EQ(get_state().wrong_tries, 1u);
}

TEST_F(Access, WrongCodesLockTheKeyUntilItIsPluggedInAgain) {
  put_key(true, 3);
  ASSERT_EQ(set_access("1234"), qv_ok);
  // A right code starts the count again.
  EXPECT_EQ(verify("0000"), qv_wrong_access_code);
  EXPECT_EQ(verify("0001"), qv_wrong_access_code);
  EXPECT_EQ(verify("1234"), qv_ok);
  for (const char* wrong : {"0000", "0001"})
    EXPECT_EQ(verify(wrong), qv_wrong_access_code);
  EXPECT_EQ(calculate("GitHub", 59, "0002"), qv_wrong_access_code);

  uint8_t flag = 0;
  EXPECT_EQ(verify("1234"), qv_key_locked);
  EXPECT_EQ(has_access(flag), qv_key_locked);
  EXPECT_EQ(calculate("GitHub", 59, "1234"), qv_key_locked);
  EXPECT_EQ(delete_access("1234"), qv_key_locked);
  QV_OTP records[qv_max_records];
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_ok); // listing is not guarded

  ASSERT_EQ(run_qvkey({"unplug"}).exit_code, 0);
  ASSERT_EQ(run_qvkey({"plug"}).exit_code, 0);
  EXPECT_EQ(verify("1234"), qv_ok);
}

TEST_F(Access, TheServicesModeProbeNeverCountsAsAWrongTry) {
  put_key(true, 2);
  ASSERT_EQ(set_access("1234"), qv_ok);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(probe(), qv_wrong_access_code);
  EXPECT_EQ(verify("1234"), qv_ok);
  // A real change attempt with the probe code as the old code does count.
  EXPECT_EQ(change_access("wunv582", "5678"), qv_wrong_access_code);
  EXPECT_EQ(get_state().wrong_tries, 1u);
}

// A call that brings no code (a null pointer, or a pointer with 0 bytes) is
// refused as a wrong code is, but it tried no code: it counts no wrong try,
// however often it comes, and the owner's code keeps working. A wrong code
// given to the same function does count.
TEST_F(Access, AMissingCodeIsRefusedWithoutCountingAWrongTry) {
  put_key(true);
  ASSERT_EQ(set_access("1234"), qv_ok);
  std::string time_text = local_time_text(59);
  std::string new_code = "5678";
  QV_OTP github = named_record("GitHub");
  github.param1 = qv_app_otp;
  QV_OTP replacement = named_record("GitLab");
  replacement.param1 = qv_app_otp;
  replacement.param2 = 20;
  replacement.param3 = 1;
  replacement.param4 = 6;
  replacement.period = 30;
  std::memcpy(replacement.payload, "12345678901234567890", 20);

  using call_with_code = std::function<uint32_t(uint8_t* code, uint32_t length)>;
  const struct {
    const char* function;
    call_with_code call;
  } cases[] = {
    {"QV_OTP_Calculate",
     [&](uint8_t* code, uint32_t length) {
       uint8_t output[qv_otp_output_size] = {};
       uint32_t output_len = 0;
       return qv_.Calculate(github, reinterpret_cast<uint8_t*>(time_text.data()), 19,
                            output, &output_len, code, length);
     }},
    {"QV_OTP_Personalize of application 240",
     [&](uint8_t* code, uint32_t length) {
       return qv_.Personalize(replacement, code, length, 1);
     }},
    {"QV_OTP_Delete of application 240",
     [&](uint8_t* code, uint32_t length) { return qv_.Delete(github, code, length); }},
    {"QV_OTP_ChangeAccess, verification",
     [&](uint8_t* code, uint32_t length) {
       return qv_.ChangeAccess(qv_app_otp, code, length, code, length);
     }},
    {"QV_OTP_ChangeAccess, change",
     [&](uint8_t* code, uint32_t length) {
       return qv_.ChangeAccess(qv_app_otp, code, length,
                               reinterpret_cast<uint8_t*>(new_code.data()), 4);
     }},
    {"QV_OTP_DeleteAccess",
     [&](uint8_t* code, uint32_t length) {
       return qv_.DeleteAccess(qv_app_otp, code, length);
     }},
  };
  uint8_t byte = '1';
  std::string wrong = "0000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    int refused = 0;
    for (int i = 0; i < 20; ++i)
      refused += c.call(i % 2 == 0 ? nullptr : &byte, 0) == qv_wrong_access_code;
    EXPECT_EQ(refused, 20);
    EXPECT_EQ(get_state().wrong_tries, 0u);
    EXPECT_EQ(c.call(reinterpret_cast<uint8_t*>(wrong.data()), 4), qv_wrong_access_code);
    EXPECT_EQ(get_state().wrong_tries, 1u);
    // The right code clears the count for the next function.
    ASSERT_EQ(verify("1234"), qv_ok);
  }

  // Nothing was done without the code, and the code still gives the code.
  const KeyState after = get_state();
  ASSERT_EQ(after.otp_records.size(), 1u);
  EXPECT_EQ(after.otp_records[0].name, "GitHub");
  EXPECT_TRUE(after.access_code);
  std::string otp;
  EXPECT_EQ(calculate("GitHub", 59, "1234", &otp), qv_ok);
  EXPECT_EQ(otp, "287082");
}

TEST_F(Access, DeleteAccessNeedsTheRightCode) {
  put_key(true);
  EXPECT_EQ(delete_access("1234"), qv_no_access_code);
  ASSERT_EQ(set_access("1234"), qv_ok);
  EXPECT_EQ(delete_access("0000"), qv_wrong_access_code);
  EXPECT_EQ(delete_access("1234"), qv_ok);
  uint8_t flag = 0;
  ASSERT_EQ(has_access(flag), qv_ok);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(get_state().wrong_tries, 0u);
}

TEST_F(Access, CodesAreStoredOnlyAsSaltedHashes) {
  put_key(true);
  ASSERT_EQ(set_access("s3cret-code"), qv_ok);
  const std::string content = file_content();
  EXPECT_EQ(content.find("s3cret-code"), std::string::npos);
  EXPECT_EQ(content.find("73336372"), std::string::npos); // nor in hex
}

} // namespace
