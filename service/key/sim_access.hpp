#pragma once

#include <string>

#include <caf/error.hpp>
#include <caf/expected.hpp>

// Access codes in software mode: the key does not support access codes, so
// the service keeps the code's digest in the policy record on the key.

/// True when no code is set, and also when the policy cannot be read.
bool is_simaccess_empty();

/// True when `code` matches the digest in the policy record.
caf::expected<bool> verify_simaccess(const std::string& code);

/// Sets the first code, under the policy.
caf::error set_simaccess(const std::string& new_code);

/// Changes the code, under the policy; an empty `old_code` sets the first.
caf::error change_simaccess(const std::string& new_code,
                            const std::string& old_code);
