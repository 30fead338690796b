#pragma once

#include <string>

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "common/pin_policy_result.hpp"
#include "platform/qv_interface/pin_policy.hpp"

/// Checks a candidate code against the rules of `policy`. The code is taken
/// as its bytes; the first rule it breaks decides, and its text is the
/// reason. A code that holds a zero byte never complies. A compliant code has
/// an empty reason.
PinPolicyResult check_pin_compliance(const std::string& code,
                                     const PinPolicy& policy);

/// Whether `new_code` may be set or changed to under `policy`: a code of no
/// bytes never may, whatever the rules say (an empty PIN could never be
/// changed, since an empty old code means "no PIN yet"); else the first
/// rule it breaks refuses it with its reason.
caf::error check_new_code(const std::string& new_code, const PinPolicy& policy);

/// Reads the policy from the key and checks `code` against it.
caf::expected<PinPolicyResult>
check_pin_policy_compliant(const std::string& code);
