#pragma once

#include <optional>
#include <string>

/// Decodes base32 text (RFC 4648 alphabet, either case, '=' padding
/// optional at the end). nullopt for any other character or a length that
/// no byte string encodes to.
std::optional<std::string> base32_decode(const std::string& text);
