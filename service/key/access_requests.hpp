#pragma once

#include <string>

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "service/key/hw_access.hpp"
#include "service/key/pin_compliance.hpp"
#include "service/key/pin_expiry.hpp"
#include "service/key/sim_access.hpp"

// The access-code requests of the key actor. Each asks the key for its mode
// first, afresh for every request.

/// True when an access code is set.
caf::expected<bool> has_access();

/// True when `code` is the access code.
caf::expected<bool> verify_access(const std::string& code);

/// Sets the first code (empty `old_code`) or changes it.
caf::error change_access(const std::string& new_code,
                         const std::string& old_code);

/// Whether a code may be computed for a client that sent `pin`. In hardware
/// mode the key judges the code itself; in software mode, when a code is
/// set, the PIN must match its digest, else `pin_incorrect`.
caf::error check_otp_access(const std::string& pin);
