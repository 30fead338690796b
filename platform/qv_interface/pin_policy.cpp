/*
 * Converts the PIN policy to its fixed 34-byte little-endian form, reads it back, and wraps it as
 * a base64 name in an OTP record. put_le and get_le handle integers one byte at a time, lowest
 * byte first, so the layout does not depend on the host's byte order. The offsets read here must
 * follow the order in which fields are appended.
 */
#include "platform/qv_interface/pin_policy.hpp"

#include <cstring>
#include <type_traits>

#include "platform/qv_interface/base64.hpp"

namespace {

constexpr char policy_record_payload[] = "90617253";

template <class T>
void put_le(std::string& out, T value) {
  // Converting to unsigned first makes each shift logical, so a negative set_time is written as
  // its two's-complement bytes.
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<char>(bits & 0xFF));
    bits = static_cast<decltype(bits)>(bits >> 8);
  }
}

template <class T>
T get_le(const std::string& in, size_t offset) {
  std::make_unsigned_t<T> bits = 0;
  // Walks from the highest byte down, so the byte at offset holds the lowest bits: bytes 01 02
  // read as uint16_t give 0x0201.
  for (size_t i = sizeof(T); i-- > 0;)
    bits = static_cast<decltype(bits)>(
      (bits << 8) | static_cast<unsigned char>(in[offset + i]));
  return static_cast<T>(bits);
}

} // namespace

std::string pin_policy_to_bytes(const PinPolicy& policy) {
  std::string out;
  out.reserve(pin_policy_size);
  put_le(out, policy.initialized);
  out.append(reinterpret_cast<const char*>(policy.access_digest.data()),
             policy.access_digest.size());
  put_le(out, policy.set_time);
  put_le(out, policy.expire_days);
  for (uint8_t rule : {policy.min_length, policy.min_digits,
                       policy.min_lowercase, policy.min_uppercase,
                       policy.min_special, policy.max_sequential,
                       policy.max_repeat})
    put_le(out, rule);
  return out;
}

std::optional<PinPolicy> pin_policy_from_bytes(const std::string& bytes) {
  if (bytes.size() != pin_policy_size)
    return std::nullopt;
  PinPolicy policy;
  policy.initialized = get_le<uint8_t>(bytes, 0);
  std::memcpy(policy.access_digest.data(), bytes.data() + 1,
              policy.access_digest.size());
  // The offsets follow the field sizes: 1 flag byte, 16 digest bytes up to 17, 8 time bytes up to
  // 25, 2 day bytes up to 27.
  policy.set_time = get_le<int64_t>(bytes, 17);
  policy.expire_days = get_le<uint16_t>(bytes, 25);
  policy.min_length = get_le<uint8_t>(bytes, 27);
  policy.min_digits = get_le<uint8_t>(bytes, 28);
  policy.min_lowercase = get_le<uint8_t>(bytes, 29);
  policy.min_uppercase = get_le<uint8_t>(bytes, 30);
  policy.min_special = get_le<uint8_t>(bytes, 31);
  policy.max_sequential = get_le<uint8_t>(bytes, 32);
  policy.max_repeat = get_le<uint8_t>(bytes, 33);
  return policy;
}

QV_OTP make_pin_policy_record(const PinPolicy& policy) {
  QV_OTP record;
  std::memset(&record, 0, sizeof(record));
  record.param1 = 1;
  record.param2 = 32;
  record.param3 = 1;
  record.param4 = 6;
  record.period = 30;
  const std::string text = base64_encode(pin_policy_to_bytes(policy));
  // 34 bytes encode to 48 characters, which fit in the 64-byte name; the zeroed remainder ends it.
  std::memcpy(record.name, text.data(), text.size());
  std::memcpy(record.payload, policy_record_payload,
              sizeof(policy_record_payload) - 1);
  return record;
}
