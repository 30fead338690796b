#pragma once

#include <array>
#include <cstdint>
#include <string>

/// The digest kept for an access code in software mode: unsalted MD5 of the
/// code's bytes up to its first zero byte. The stored format of the key.
std::array<uint8_t, 16> access_digest(const std::string& code);

/// True when no code is set: all sixteen bytes are zero.
bool is_empty_digest(const std::array<uint8_t, 16>& digest);
