#pragma once

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "platform/qv_interface/pin_policy.hpp"

/// Writes the policy to the key as the pseudo record of application 1.
/// Prints the key's status; an empty error on success.
caf::error write_pin_policy(const PinPolicy& policy);

/// Reads the policy from the key; fails when the record cannot be listed or
/// is not a valid, initialised record.
caf::expected<PinPolicy> read_pin_policy();

/// Writes the sample policy, with the digest of the sample code (setting
/// VELKARIS_SAMPLE_PIN, "5826" by default); errors are dropped.
void write_sample_pin_policy();

/// The stored policy as it is, initialised or not; all zeros when anything
/// fails.
PinPolicy read_pin_policy_unchecked();
