#pragma once

#include <string>

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "service/key/hw_access.hpp"
#include "service/key/pin_compliance.hpp"
#include "service/key/pin_expiry.hpp"
#include "service/key/sim_access.hpp"

class VendorLib;

// The access-code requests of the key actor. Each but the check before a
// code asks the key for its mode first, afresh for every request.

/// True when an access code is set.
caf::expected<bool> has_access();

/// True when `code` is the access code.
caf::expected<bool> verify_access(const std::string& code);

/// Sets the first code (empty `old_code`) or changes it.
caf::error change_access(const std::string& new_code,
                         const std::string& old_code);

/// Whether a code may be computed for a client that sent `pin`, judged on the
/// policy record listed through `lib` and read as verify reads it. A record
/// that cannot be listed, or is not valid (missing, not decodable, not
/// initialised), refuses with the read's error, whatever the PIN. Where a
/// valid record holds a digest (software mode with a code set) the PIN must
/// match it, else `pin_incorrect`; without one there is nothing to check
/// here: a key in hardware mode judges the PIN in the calculation itself.
/// Asks no mode and logs nothing of its own.
caf::error check_otp_access(VendorLib& lib, const std::string& pin);
