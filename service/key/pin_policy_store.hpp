#pragma once

#include <optional>

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "platform/qv_interface/pin_policy.hpp"

class VendorLib;

/// Writes the policy to the key as the pseudo record of application 1.
/// Prints the key's status; an empty error on success.
caf::error write_pin_policy(const PinPolicy& policy);

/// Reads the policy from the key; fails when the record cannot be listed or
/// is not a valid, initialised record.
caf::expected<PinPolicy> read_pin_policy();

/// The valid policy record, listed through `lib`, the caller's binding;
/// empty when the key holds none (no record, one not initialised or not
/// decodable). A listing that fails is an error, "Failed to read PIN
/// policy.", never an empty answer: a check must not take a fault of the key
/// for a key without a policy. Logs nothing.
caf::expected<std::optional<PinPolicy>> find_pin_policy(VendorLib& lib);

/// Writes the sample policy, with the digest of the sample code (setting
/// VELKARIS_SAMPLE_PIN, "5826" by default); errors are dropped.
void write_sample_pin_policy();

/// The stored policy as it is, initialised or not; all zeros when anything
/// fails.
PinPolicy read_pin_policy_unchecked();
