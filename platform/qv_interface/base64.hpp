#pragma once

#include <cstddef>
#include <optional>
#include <string>

/// Standard base64 (RFC 4648 alphabet, '=' padding) of the bytes.
std::string base64_encode(const std::string& bytes);

/// Why a text is not base64.
struct Base64Fault {
  enum class Kind {
    /// The text's length is not a multiple of 4; `value` is that length.
    bad_length,
    /// A byte before the first '=' is not in the alphabet; `value` is the
    /// byte as an unsigned number, 0 to 255.
    bad_byte,
  };
  Kind kind = Kind::bad_length;
  size_t value = 0;
};

/// Decodes base64 text. The text's length must be a multiple of 4; the
/// first '=' ends the decoding and what follows it is not examined; bits
/// left over at the end are dropped. A text that does not decode gives
/// nullopt and, when `fault` is given, the reason there. Reports nothing
/// itself: a caller that logs writes its own line from the fault.
std::optional<std::string> base64_to_bytes(const std::string& text,
                                           Base64Fault* fault = nullptr);
