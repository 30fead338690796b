#pragma once

#include <string>

#include <caf/expected.hpp>

// base64_encode comes with the shared codec.
#include "platform/qv_interface/base64.hpp"

/// Decodes base64 text as base64_to_bytes does. A text that does not decode
/// logs the reason at error level and fails with "Invalid base64 input.".
caf::expected<std::string> base64_decode(const std::string& text);
