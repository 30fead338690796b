#pragma once

#include <array>
#include <cstdint>
#include <string>

/// The digest kept for an access code in software mode: unsalted MD5 of all
/// the code's bytes. The stored format of the key. No code holds a zero byte
/// (the rules refuse one), so every stored digest is that of a whole code.
std::array<uint8_t, 16> access_digest(const std::string& code);

/// True when no code is set: all sixteen bytes are zero.
bool is_empty_digest(const std::array<uint8_t, 16>& digest);
