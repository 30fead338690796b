#pragma once

#include <optional>
#include <string>

#include <caf/expected.hpp>

/// Standard base64 (RFC 4648 alphabet, '=' padding) of the bytes.
std::string base64_encode(const std::string& bytes);

/// Decodes base64 text. The text's length must be a multiple of 4; the
/// first '=' ends the decoding and what follows it is not examined; bits
/// left over at the end are dropped. Fails with "Invalid base64 input."
/// after logging the reason.
caf::expected<std::string> base64_decode(const std::string& text);

/// Decodes base64 text as `base64_decode` does, but logs nothing: empty when
/// the text is not base64.
std::optional<std::string> base64_decode_quietly(const std::string& text);
