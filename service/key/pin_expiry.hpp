#pragma once

#include <caf/expected.hpp>

/// True when the access code has expired under the policy on the key: it
/// was set (set time not 0) and its days have passed.
caf::expected<bool> is_pin_expired();

/// True when a valid policy record can be read from the key.
bool has_pin_policy();
