#pragma once

#include "tests/support/key_double.hpp"

/// The key that the tests of the OTP page and its ticker start from: no
/// records, the code 123456 for every record, access codes checked by the
/// service (software mode), no PIN policy and no code set.
inline KeyAnswers page_test_key() {
  KeyAnswers key;
  key.tokens = OtpTokenInfoList{};
  key.otp = std::string{"123456"};
  key.hw_access = false;
  key.policy = false;
  return key;
}
