#pragma once

#include <optional>

#include "platform/qv_interface/pin_policy.hpp"
#include "platform/qv_manager/key_state.hpp"

/// Writes the policy as the service does: the pseudo record in the first
/// slot of application 1.
void put_pin_policy(qvsim::KeyState& state, const PinPolicy& policy);

/// The policy as the service reads it from the first record of application
/// 1; nullopt when there is none or its name is not a 34-byte base64 text.
std::optional<PinPolicy> pin_policy_on_key(const qvsim::KeyState& state);

/// Whether the policy holds the digest of a software-mode PIN: any of its 16
/// bytes is not zero.
bool holds_pin_digest(const PinPolicy& policy);
