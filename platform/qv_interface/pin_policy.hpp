#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/qv_interface/qv_interface.hpp"

/// The PIN policy kept on the key. Stored as 34 packed little-endian bytes
/// with the fields in this order.
struct PinPolicy {
  /// Non-zero once the record has been initialised.
  uint8_t initialized = 0;
  /// Software mode: MD5 of the access code; all zero when no code is set.
  std::array<uint8_t, 16> access_digest{};
  /// Unix time (UTC) at which the access code was last set; 0 = never.
  int64_t set_time = 0;
  /// Days after set_time at which the code expires.
  uint16_t expire_days = 0;
  uint8_t min_length = 0;
  uint8_t min_digits = 0;
  uint8_t min_lowercase = 0;
  uint8_t min_uppercase = 0;
  uint8_t min_special = 0;
  uint8_t max_sequential = 0;
  uint8_t max_repeat = 0;
};

constexpr size_t pin_policy_size = 34;

/// The stored form: exactly 34 bytes, little-endian whatever the host.
std::string pin_policy_to_bytes(const PinPolicy& policy);

/// Reads the stored form; only exactly 34 bytes are accepted. A first byte
/// of 0 (not initialised) is returned as it is: callers judge it.
std::optional<PinPolicy> pin_policy_from_bytes(const std::string& bytes);

/// The pseudo OTP record of application 1 that carries the policy: param1 1,
/// param2 32, param3 1, param4 6, period 30, name the 48-character base64
/// text of the stored form, payload "90617253", everything else zero.
QV_OTP make_pin_policy_record(const PinPolicy& policy);
