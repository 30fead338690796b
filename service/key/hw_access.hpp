#pragma once

#include <string>

#include <caf/error.hpp>
#include <caf/expected.hpp>

// Access codes in hardware mode: the key stores and checks the code of its
// OTP application itself.

/// The mode probe: true (hardware mode) unless the key answers that it does
/// not support access codes.
bool is_hwaccess_supported();

/// True when the key holds no access code.
caf::expected<bool> is_hwaccess_empty();

/// The key's second word, before a first code is kept in the policy record
/// in software mode: no error only when its has-access call answers that it
/// supports no access codes. A key that holds a code refuses with "The
/// device has a PIN already."; any other answer with "Failed to check if OTP
/// is protected by PIN.".
caf::error check_key_keeps_no_code();

/// True when `code` is the key's access code.
caf::expected<bool> verify_hwaccess(const std::string& code);

/// Sets the first code, under the policy.
caf::error set_hwmaccess(const std::string& new_code);

/// Changes the code, under the policy; an empty `old_code` sets the first.
caf::error change_hwaccess(const std::string& new_code,
                           const std::string& old_code);
