#pragma once

#include <cstdint>
#include <string>

#include "platform/qv_manager/key_state.hpp"

namespace qvsim {

/// The code passed by the service's mode probe as both old and new code.
constexpr char mode_probe_code[] = "wunv582";

/// Hashes a new access code with a fresh random salt (PBKDF2-HMAC-SHA256).
AccessCode make_access_code(const std::string& code);

/// True when `code` is the access code that `stored` was made from.
bool access_code_matches(const AccessCode& stored, const std::string& code);

/// A code passed as bytes and length; nullptr with length 0 is no code.
/// False when the pointer is null but the length is not 0.
bool valid_code_argument(const uint8_t* code, uint32_t length);

/// A new access code must have 1 to 64 bytes.
bool valid_new_code(const uint8_t* code, uint32_t length);

std::string code_text(const uint8_t* code, uint32_t length);

/// Checks a code against the access code of application 240 of a key in
/// hardware mode with a code set. A locked key answers qv_key_locked. A
/// right code answers 0 and clears the wrong-try counter; a wrong one
/// answers qv_wrong_access_code and, when `count_wrong`, counts one wrong
/// try. A missing code (empty: a null pointer or 0 bytes) answers
/// qv_wrong_access_code too and never counts.
uint32_t check_access_code(KeyState& state, const std::string& code,
                           bool count_wrong);

/// The guard of application 240's records (calculation, personalisation,
/// deletion) in hardware mode: a locked key refuses, and with a code set the
/// call must bring that code (check_access_code: wrong ones counted, missing
/// ones refused without counting).
/// Application 1 and software mode are not guarded.
uint32_t guard_application(KeyState& state, uint32_t app, const std::string& code);

} // namespace qvsim
