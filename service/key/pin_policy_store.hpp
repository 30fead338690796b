#pragma once

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "platform/qv_interface/pin_policy.hpp"

class VendorLib;

/// Writes the policy to the key as the pseudo record of application 1.
/// Prints the key's status; an empty error on success.
caf::error write_pin_policy(const PinPolicy& policy);

/// Reads the policy from the key through a binding of its own; fails when
/// the record cannot be listed or is not a valid, initialised record.
caf::expected<PinPolicy> read_pin_policy();

/// Reads the policy as read_pin_policy() does, listed through `lib`, the
/// caller's binding, with the same errors: "Failed to read PIN policy." when
/// the listing fails, "Failed to read PIN policy. Ask Admin to initialize
/// the device." when the key holds no valid record (none, one that does not
/// decode to 34 bytes, or one not initialised). A text that is not base64
/// logs the decoder's line; nothing else is logged.
caf::expected<PinPolicy> read_pin_policy(VendorLib& lib);

/// Writes the sample policy, with the digest of the sample code (setting
/// VELKARIS_SAMPLE_PIN, "5826" by default); errors are dropped.
void write_sample_pin_policy();

/// The stored policy as it is, initialised or not; all zeros when anything
/// fails.
PinPolicy read_pin_policy_unchecked();
