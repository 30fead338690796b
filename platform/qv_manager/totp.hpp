#pragma once

#include <cstdint>
#include <string>

#include "platform/qv_manager/key_state.hpp"

namespace qvsim {

/// HOTP (RFC 4226): the decimal code of `digits` digits, zero-padded, for
/// `counter`, with HMAC-SHA1 or HMAC-SHA256 over the secret.
std::string hotp(const std::string& secret, Algorithm algorithm,
                 uint32_t digits, uint64_t counter);

/// TOTP (RFC 6238) of the record at `unix_time` (not negative): HOTP for
/// counter unix_time / period; a period of 0 uses counter 0.
std::string totp(const KeyRecord& record, int64_t unix_time);

} // namespace qvsim
