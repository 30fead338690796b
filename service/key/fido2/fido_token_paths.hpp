#pragma once

// Finding the FIDO2 key: enumerate the attached FIDO devices and pick the one
// security key among them.

#include <string>
#include <vector>

#include <caf/expected.hpp>

/// Room in the enumeration list; devices beyond it are not considered.
constexpr size_t fido_max_devices = 64;

/// The platform's built-in authenticator; never a security key.
constexpr const char* fido_windows_hello_path = "windows://hello";

/// Paths of all attached FIDO devices except "windows://hello", in the order
/// libfido2 reports them. May be empty. `verbose` logs the count and each path.
caf::expected<std::vector<std::string>> list_fido_token_paths(bool verbose);

/// Path of the one attached key: fido_error::no_device when there is none,
/// fido_error::multiple_keys when there are several.
caf::expected<std::string> get_fido_token_path();
