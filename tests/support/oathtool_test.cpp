// The oathtool helper against RFC 6238's vectors: each field of the record
// reaches oathtool as meant.

#include <gtest/gtest.h>

#include "tests/support/oathtool.hpp"

namespace {

// RFC 6238's secrets, "12345678901234567890" and its 32-byte SHA-256 form.
const std::string sha1_base32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const std::string sha1_hex = "3132333435363738393031323334353637383930";
const std::string sha256_base32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";

TEST(Oathtool, GivesTheRfc6238CodesForEachFieldOfTheRecord) {
  struct Case {
    const char* what;
    OathtoolRecord record;
    int64_t at;
    const char* code;
  };
  const Case cases[] = {
    {"eight digits", {sha1_base32, 30, 8}, 59, "94287082"},
    {"the time", {sha1_base32, 30, 8}, 1111111109, "07081804"},
    {"six digits", {sha1_base32}, 59, "287082"},
    {"sha256", {sha256_base32, 30, 8, "sha256"}, 59, "46119246"},
    {"a 60 s step", {sha1_base32, 60, 8}, 119, "94287082"},
    {"hexadecimal", {sha1_hex, 30, 8, "sha1", OathtoolRecord::Encoding::hex}, 59, "94287082"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(oathtool_code(c.record, c.at), c.code) << c.what;
}

TEST(Oathtool, ThrowsWhenOathtoolRefusesTheSecret) {
  EXPECT_THROW(oathtool_code({"not base32!"}, 59), std::runtime_error);
}

} // namespace
