#pragma once

#include <cstdint>

// Statuses of the simulated key beyond the four that the service tests by
// value (platform/qv_interface/qv_interface.hpp). Every exported function
// returns one of them, 0 (qv_ok) or one of those four.

/// No key is plugged in: no state file, or the key is unplugged.
constexpr uint32_t qv_no_key = 0x80515601;
/// An argument is out of range: null pointer, unknown application, bad time
/// text, access code of 0 or more than 64 bytes, invalid record.
constexpr uint32_t qv_bad_argument = 0x80515602;
/// No record of that name in the application.
constexpr uint32_t qv_record_not_found = 0x80515603;
/// Too many wrong access codes: refused until the key is plugged in again.
constexpr uint32_t qv_key_locked = 0x80515604;
/// The key's state file cannot be read, parsed or written (details on
/// standard error).
constexpr uint32_t qv_state_failure = 0x80515605;
/// An access-code call needs a code, but none is set.
constexpr uint32_t qv_no_access_code = 0x80515606;
/// QV_OTP_SetAccess while a code is set already.
constexpr uint32_t qv_access_code_set = 0x80515607;
/// The simulated key has no FIDO application (QV_FIDO_* functions).
constexpr uint32_t qv_not_supported = 0x80515608;
