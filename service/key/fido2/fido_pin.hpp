#pragma once

// The FIDO2 PIN of the one attached key (the authenticator's own PIN, not the
// OTP access code).

#include <string_view>

#include <caf/expected.hpp>

/// True when the key reports a FIDO2 PIN as set.
caf::expected<bool> fido_has_pin();

/// Checks `pin` by asking the key for its credential-management metadata,
/// which it gives only for the right PIN. A wrong PIN (or any other refusal)
/// is false, not an error; fido_error::pin_blocked once the key has blocked
/// PIN authentication until it is plugged in again.
caf::expected<bool> fido_verify_pin(std::string_view pin);
