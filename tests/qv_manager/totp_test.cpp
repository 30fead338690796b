// The calculation: RFC 6238 vectors, agreement with oathtool, and the
// arguments the key refuses.

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "key_fixture.hpp"
#include "run_program.hpp"
#include "tests/support/oathtool.hpp"

namespace {

using qvsim::Algorithm;
using qvsim::KeyState;

// The secrets used by RFC 6238's test vectors: 20 bytes for SHA-1 and 32 for SHA-256.
const std::string rfc_sha1_secret = "12345678901234567890";
const std::string rfc_sha256_secret = "12345678901234567890123456789012";

class Calculation : public KeyTest {
protected:
  void SetUp() override {
    KeyTest::SetUp();
    // A zone with daylight saving time: the time text is local time.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset applies the new TZ, so local-time conversions in this process use it.
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    // Calling tzset again makes the removal of TZ take effect.
    tzset();
    KeyTest::TearDown();
  }
};

TEST_F(Calculation, GivesTheRfc6238Vectors) {
  KeyState state;
  state.otp_records = {otp_record("sha1", rfc_sha1_secret, Algorithm::sha1, 8),
                       otp_record("sha256", rfc_sha256_secret, Algorithm::sha256, 8)};
  put_state(state);
  struct Vector {
    int64_t time;
    const char* sha1;
    const char* sha256;
  };
  const Vector vectors[] = {
    {59, "94287082", "46119246"},
    {1111111109, "07081804", "68084774"},
    {1111111111, "14050471", "67062674"},
    {1234567890, "89005924", "91819424"},
    {2000000000, "69279037", "90698825"},
    {20000000000, "65353130", "77737706"},
  };
  for (const Vector& v : vectors) {
    std::string sha1, sha256;
    // Each vector is checked for both algorithms, with 8 digits.
    EXPECT_EQ(calculate("sha1", v.time, "", &sha1), qv_ok);
    EXPECT_EQ(sha1, v.sha1) << v.time;
    EXPECT_EQ(calculate("sha256", v.time, "", &sha256), qv_ok);
    EXPECT_EQ(sha256, v.sha256) << v.time;
  }
}

TEST_F(Calculation, WritesDigitsAndOneZeroByteOnly) {
  KeyState state;
  state.otp_records = {otp_record("sha1", rfc_sha1_secret, Algorithm::sha1, 8)};
  put_state(state);
  std::string text = local_time_text(59);
  uint8_t output[qv_otp_output_size];
  // The 0xAA fill shows which bytes Calculate writes: the 8 digits and one zero at byte 8, nothing
  // after, while output_len counts the digits only.
  std::memset(output, 0xAA, sizeof(output));
  uint32_t output_len = 0;
  // 19 is the length of the time text, as in "2024-01-01 10:00:00".
  ASSERT_EQ(qv_.Calculate(named_record("sha1"), reinterpret_cast<uint8_t*>(text.data()),
                          19, output, &output_len, nullptr, 0),
            qv_ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(output), 8), "94287082");
  EXPECT_EQ(output[8], 0);
  EXPECT_EQ(output_len, 8u);
  for (size_t i = 9; i < sizeof(output); ++i)
    ASSERT_EQ(output[i], 0xAA) << "byte " << i << " was written";
}

TEST_F(Calculation, AgreesWithOathtool) {
  struct Case {
    const char* name;
    const char* algo;
    int digits;
    int period;
  };
  const Case cases[] = {
    {"six", "sha1", 6, 30},
    {"eight", "sha256", 8, 60},
    {"odd", "sha1", 8, 45},
  };
  // A base32 secret, added through the admin tool as a user would add it.
  const std::string secret = "JBSWY3DPEHPK3PXPGEZDGNBVGY3TQOJQ";
  ASSERT_EQ(run_qvkey({"plug"}).exit_code, 0);
  for (const Case& c : cases)
    ASSERT_EQ(run_qvkey({"add", c.name, "--secret", secret, "--algo", c.algo, "--digits",
                         std::to_string(c.digits), "--period", std::to_string(c.period)})
                .exit_code,
              0);
  for (const Case& c : cases) {
    // 86399 is the last second of the first day; with the 45 s period, 1234567890 / 45 = 27434842
    // exactly, so that time starts a step.
    for (int64_t time : {86399LL, 1234567890LL, 1700000000LL}) {
      std::string otp;
      ASSERT_EQ(calculate(c.name, time, "", &otp), qv_ok);
      EXPECT_EQ(otp, oathtool_code({secret, c.period, c.digits, c.algo}, time))
        << c.name << " at " << time;
    }
  }
}

TEST_F(Calculation, PeriodZeroUsesCounterZero) {
  KeyState state;
  // Period 0 cannot divide the time, so the key uses counter 0 at every time and both times give
  // the same code.
  state.otp_records = {otp_record("still", rfc_sha1_secret, Algorithm::sha1, 6, 0)};
  put_state(state);
  for (int64_t time : {0LL, 1700000000LL}) {
    std::string otp;
    ASSERT_EQ(calculate("still", time, "", &otp), qv_ok);
    EXPECT_EQ(otp, "755224"); // RFC 4226, count 0
  }
}

TEST_F(Calculation, RefusesBadArgumentsAndUnknownNames) {
  KeyState state;
  state.otp_records = {otp_record("GitHub", rfc_sha1_secret)};
  put_state(state);
  // Each text is 19 characters but invalid: 30 February, a 'T' separator, hour 24, 22:00 UTC
  // before 1970 in this zone, a letter in the seconds, and 02:30 on 31 March 2024, which the
  // spring change skips here.
  const char* const bad_texts[] = {
    "2024-02-30 10:00:00", "2024-01-01T10:00:00", "2024-01-01 24:00:00",
    "1969-12-31 23:00:00", "2024-01-01 10:00:0x", "2024-03-31 02:30:00",
  };
  uint8_t output[qv_otp_output_size] = {};
  uint32_t output_len = 0;
  for (const char* text : bad_texts) {
    std::string copy = text;
    EXPECT_EQ(qv_.Calculate(named_record("GitHub"), reinterpret_cast<uint8_t*>(copy.data()),
                            19, output, &output_len, nullptr, 0),
              qv_bad_argument)
      << text;
  }
  std::string text = "2024-01-01 10:00:00";
  auto* time = reinterpret_cast<uint8_t*>(text.data());
  // A text one character short is refused.
  EXPECT_EQ(qv_.Calculate(named_record("GitHub"), time, 18, output, &output_len, nullptr, 0),
            qv_bad_argument);
  EXPECT_EQ(qv_.Calculate(named_record("GitHub"), nullptr, 19, output, &output_len, nullptr, 0),
            qv_bad_argument);
  EXPECT_EQ(qv_.Calculate(named_record("GitHub"), time, 19, nullptr, &output_len, nullptr, 0),
            qv_bad_argument);
  // A null pointer with length 4 in the last two arguments is refused.
  EXPECT_EQ(qv_.Calculate(named_record("GitHub"), time, 19, output, &output_len, nullptr, 4),
            qv_bad_argument);
  // Names are matched case-sensitively.
  EXPECT_EQ(qv_.Calculate(named_record("github"), time, 19, output, &output_len, nullptr, 0),
            qv_record_not_found);
  // The same arguments with the right name succeed, so each refusal above is owed to its one
  // change.
  EXPECT_EQ(qv_.Calculate(named_record("GitHub"), time, 19, output, &output_len, nullptr, 0),
            qv_ok);
}

} // namespace
