// Access codes of application 240: software mode, hardware mode, the
// wrong-try counter and the lock.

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
  EXPECT_EQ(get_state().wrong_tries, 2u);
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
