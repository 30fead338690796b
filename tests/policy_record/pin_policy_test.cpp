/*
 * Checks the 34-byte stored form of a PIN policy, reading it back, and the pseudo OTP record that
 * carries it, each against hand-written byte tables. A policy built by distinct_policy goes
 * through pin_policy_to_bytes and must match distinct_policy_bytes exactly. It must then come back
 * unchanged through pin_policy_from_bytes. make_pin_policy_record is compared byte by byte with a
 * record layout, and record_name is checked at both ends of the 64-byte name field.
 */
#include "platform/qv_interface/pin_policy.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/qv_interface/qv_record.hpp"

namespace {

/// A policy whose every field has a value of its own.
PinPolicy distinct_policy() {
  // Every field gets a different value, so a field written in the wrong place or with its bytes
  // swapped changes the output.
  PinPolicy policy;
  policy.initialized = 1;
  // The 16 digest bytes become 0x10 to 0x1f, a run that cannot be mistaken for any of the other
  // fields.
  for (size_t i = 0; i < policy.access_digest.size(); ++i)
    policy.access_digest[i] = static_cast<uint8_t>(0x10 + i);
  // Each byte of the eight differs, so the little-endian order is visible: the stored form must
  // hold 08 07 ... 01.
  policy.set_time = 0x0102030405060708;
  policy.expire_days = 0xABCD;
  policy.min_length = 1;
  policy.min_digits = 2;
  policy.min_lowercase = 3;
  policy.min_uppercase = 4;
  policy.min_special = 5;
  policy.max_sequential = 6;
  policy.max_repeat = 7;
  return policy;
}

// 1 + 16 + 8 + 2 + 7 = 34 bytes, with no padding between the fields, in the order the fields are
// declared.
const unsigned char distinct_policy_bytes[34] = {
  0x01,                                            // initialized
  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,  // access_digest
  0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
  0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // set_time
  0xcd, 0xab,                                      // expire_days
  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,        // the rules
};

// The bytes may contain zeros, so the size is passed explicitly rather than read up to a
// terminator.
std::string as_string(const unsigned char* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

TEST(PinPolicy, StoredFormIsPackedLittleEndian) {
  const std::string bytes = pin_policy_to_bytes(distinct_policy());
  EXPECT_EQ(bytes, as_string(distinct_policy_bytes, sizeof(distinct_policy_bytes)));
  // Reading the bytes and writing them again must give the same 34 bytes, so no field is lost or
  // altered on the way.
  const auto back = pin_policy_from_bytes(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(pin_policy_to_bytes(*back), bytes);
  EXPECT_EQ(back->set_time, 0x0102030405060708);
  EXPECT_EQ(back->expire_days, 0xABCD);
}

TEST(PinPolicy, NegativeSetTimeSurvivesTheStoredForm) {
  PinPolicy policy;
  // set_time is signed: -2 is stored as eight bytes and must come back as -2, not as a large
  // unsigned value.
  policy.set_time = -2;
  const auto back = pin_policy_from_bytes(pin_policy_to_bytes(policy));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->set_time, -2);
}

TEST(PinPolicy, OnlyExactly34BytesAreRead) {
  const std::string bytes = as_string(distinct_policy_bytes, sizeof(distinct_policy_bytes));
  // 33 bytes, 35 bytes and 0 bytes are each refused; only the exact size is read.
  EXPECT_FALSE(pin_policy_from_bytes(bytes.substr(0, 33)));
  EXPECT_FALSE(pin_policy_from_bytes(bytes + '\0'));
  EXPECT_FALSE(pin_policy_from_bytes(""));
  // A record that is not initialised is still returned; callers judge it.
  std::string uninitialised = bytes;
  // Only the initialized byte is cleared, and every other field, down to max_repeat, must still be
  // read as before.
  uninitialised[0] = 0;
  const auto policy = pin_policy_from_bytes(uninitialised);
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->initialized, 0);
  EXPECT_EQ(policy->max_repeat, 7);
}

TEST(PinPolicy, PseudoRecordMatchesItsLayoutByteForByte) {
  // The remaining bytes of the table stay zero, so bytes 92 to 147 of the record must be zero as
  // well.
  unsigned char expected[148] = {
    0x01, 0, 0, 0,  // param1
    0x20, 0, 0, 0,  // param2
    0x01, 0, 0, 0,  // param3
    0x06, 0, 0, 0,  // param4
    0x1e, 0, 0, 0,  // period
  };
  // 48 characters, the base64 length of 34 bytes (ceil(34 / 3) * 4 = 48).
  const char name[] = "ARAREhMUFRYXGBkaGxwdHh8IBwYFBAMCAc2rAQIDBAUGBw==";
  // The name field starts after five 4-byte fields, at offset 20, and is 64 bytes long; the 48
  // characters leave its last 16 bytes zero.
  std::memcpy(expected + 20, name, 48);
  // Offset 84 is 20 + 64, the first byte after the name field.
  std::memcpy(expected + 84, "90617253", 8);

  const QV_OTP record = make_pin_policy_record(distinct_policy());
  const auto* actual = reinterpret_cast<const unsigned char*>(&record);
  // Comparing byte by byte reports the offset of each mismatch instead of a single failure for the
  // whole record.
  for (size_t i = 0; i < sizeof(expected); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "byte " << i;
  // The name has fewer than 64 bytes, so record_name stops at the zero byte after it.
  EXPECT_EQ(record_name(record), name);
}

TEST(QvRecord, NameEndsAtTheFirstZeroByteOrAfter64Bytes) {
  QV_OTP record{};
  EXPECT_EQ(record_name(record), "");
  std::memcpy(record.name, "Mail\0xyz", 8);
  EXPECT_EQ(record_name(record), "Mail");
  // With all 64 bytes nonzero and the payload filled with 'p', the name must stop at 64 bytes and
  // must not run on into the payload.
  std::memset(record.name, 'n', sizeof(record.name));
  std::memset(record.payload, 'p', sizeof(record.payload));
  EXPECT_EQ(record_name(record), std::string(64, 'n'));
}

} // namespace
