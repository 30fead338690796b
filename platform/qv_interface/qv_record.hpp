#pragma once

#include <cstring>
#include <string>

#include "platform/qv_interface/qv_interface.hpp"

/// The name of a record: the bytes of its name field up to the first zero
/// byte, at most all 64 (a 64-byte name has no terminating zero). An empty
/// name marks an empty slot.
inline std::string record_name(const QV_OTP& record) {
  const auto* first = reinterpret_cast<const char*>(record.name);
  const void* zero = std::memchr(first, 0, sizeof(record.name));
  const size_t length = zero != nullptr
                          ? static_cast<size_t>(static_cast<const char*>(zero) - first)
                          : sizeof(record.name);
  return std::string(first, length);
}
