#pragma once

#include <cstdint>
#include <optional>

#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qv_manager/key_state.hpp"

namespace qvsim {

// How the simulated key reads the fields of a QV_OTP record:
//   param1  application (240 or 1)
//   param2  length of the secret in bytes (1 to 64)
//   param3  algorithm: 1 SHA1, 2 SHA256
//   param4  digits: 6 or 8
//   period  seconds per time step
//   name    the record's name
//   payload the secret, its first param2 bytes
// The PIN-policy pseudo record (1, 32, 1, 6, 30) reads as a SHA1 record of
// 6 digits with a 32-byte secret under application 1.

/// A record as QV_OTP_List shows it: the secret never leaves the key, so
/// the payload is all zero.
QV_OTP listed_record(const KeyRecord& record, uint32_t app);

/// The record that QV_OTP_Personalize receives; nullopt
/// when its fields do not form a valid record.
std::optional<KeyRecord> record_from_qv_otp(const QV_OTP& otp);

} // namespace qvsim
